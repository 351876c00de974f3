#pragma once

namespace LRS
{

/** One point of the pitch an engine actually sang. */
struct RenderedPitchPoint
{
    /** Seconds on the render job's time line. */
    double time = 0.0;

    /** f0 in Hz. */
    float value = 0.0f;
};

} // namespace LRS
