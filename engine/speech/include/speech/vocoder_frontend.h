// The synthesis engine's gateway to the harmonic speech model: it owns the
// model conf, the frame/feature coder and the synthesis stream, feeds frames
// with a running phase and hands out the output samples.
//
// One render worker uses a front end at a time; the stream's lock is off.
// conversion_not_implemented and transform_not_implemented are caught by the
// engine on that worker.
#pragma once

#include "speech/analysis_settings.h"
#include "speech/kvox_coder.h"
#include "speech/kvox_stream.h"
#include "speech/vocstruct_iface.h"

#include <cstdint>
#include <stdexcept>

namespace tovek::vocoder {

class conversion_not_implemented : public std::logic_error {
public:
    conversion_not_implemented() : std::logic_error("") {}
};

class transform_not_implemented : public std::logic_error {
public:
    transform_not_implemented() : std::logic_error("") {}
};

// tan((rd - 1.5) / 3 * pi * 0.9): Rd differences are taken on this axis.
float warp_rd(float rd);

class frontend {
public:
    // Throws std::runtime_error when the settings give no coder or stream.
    explicit frontend(analysis_settings settings);
    ~frontend();
    frontend(const frontend&) = delete;
    frontend& operator=(const frontend&) = delete;

    // Representation-2 frames are fed directly (their phases shifted in
    // place); the other representations are not converted yet and throw.
    void synthesize_frame(vocstruct::frame& f);
    bool read_sample(float& out);
    bool read_sample_parts(float& periodic, float& noise);
    int32_t stream_delay() const;
    int32_t samples_available() const;

    const kvox_container* conf() const { return conf_; }
    const kvox_coder* coder() const { return coder_; }
    const kvox_stream* stream() const { return stream_; }
    double phase() const { return phase_; }

private:
    analysis_settings settings_;
    kvox_container* conf_ = nullptr;
    kvox_coder* coder_ = nullptr;
    kvox_stream* stream_ = nullptr;
    double phase_ = 0.0;
};

} // namespace tovek::vocoder
