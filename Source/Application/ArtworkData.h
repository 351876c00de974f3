#pragma once

/** The embedded artwork: SVG documents as zero-terminated text. */
namespace ArtworkData
{
extern const char* splashSvg;
extern const char* aboutSvg;
} // namespace ArtworkData
