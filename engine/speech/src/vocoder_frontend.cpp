/*
 * Drives per-frame synthesis through the kvox library: a frontend builds an analysis configuration
 * from its settings, a frame/feature coder on it, and a synthesis stream that consumes frames.
 * synthesize_frame converts each frame to representation 2 when needed, stamps it with the running
 * phase, advances that phase by one hop of the frame's pitch, and feeds the stream; samples are
 * then pulled back one at a time. phase_ carries over from frame to frame, so frames must be fed
 * in time order.
 */
#include "speech/vocoder_frontend.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_phase.h"

#include <cassert>
#include <cmath>

namespace tovek::vocoder {

namespace {

constexpr double k_pi = 3.141592653589793;
constexpr int32_t k_capacity = 32768;

// Sets the frame count to 0 and copies the channel edges into a kvox array; if any setter throws,
// the half-built container is freed before the exception goes on.
kvox_container* make_conf(const analysis_settings& s) {
    kvox_container* conf = kvox_container_new(12);
    try {
        kvox_container_set_int(conf, kvox_conf_nfrm, 0);
        kvox_container_set_float(conf, kvox_conf_thop, static_cast<float>(s.thop));
        kvox_container_set_int(conf, kvox_conf_maxnhar, s.maxnhar);
        kvox_container_set_int(conf, kvox_conf_maxnhare, s.maxnhare);
        kvox_container_set_int(conf, kvox_conf_npsd, s.npsd);
        kvox_container_set_float(conf, kvox_conf_fnyq, static_cast<float>(s.fnyq));
        kvox_container_set_int(conf, kvox_conf_nchannel, s.nchannel);
        float* edges = kvox_array_new(static_cast<int32_t>(s.chanfreq.size()));
        for (size_t i = 0; i < s.chanfreq.size(); ++i) edges[i] = static_cast<float>(s.chanfreq[i]);
        kvox_container_set_array(conf, kvox_conf_chanfreq, edges);
        kvox_container_set_int(conf, kvox_conf_nspec, s.nspec);
        kvox_container_set_float(conf, kvox_conf_lipradius, static_cast<float>(s.lipradius));
    } catch (...) {
        kvox_container_free(conf);
        throw;
    }
    return conf;
}

} // namespace

// Maps Rd onto an unbounded axis with tan((rd - 1.5) / 3 * 0.9 * pi): 1.5 gives 0 and 3.0 about
// 6.31; apply_frame_delta inverts it with atan.
float warp_rd(float rd) {
    return static_cast<float>(std::tan((static_cast<double>(rd) - 1.5) / 3.0 * k_pi * 0.9));
}

// When a kvox handle comes back null, the ones already made are freed before throwing, since the
// destructor does not run after a throwing constructor.
frontend::frontend(analysis_settings settings) : settings_(std::move(settings)) {
    conf_ = make_conf(settings_);
    coder_ = kvox_coder_new(conf_, settings_.ncoef, settings_.nnoise);
    if (coder_ == nullptr) {
        kvox_container_free(conf_);
        throw std::runtime_error("vocoder front end: the settings give no frame/feature coder");
    }
    kvox_stream_options* options =
        kvox_stream_options_new(static_cast<float>(settings_.sample_rate));
    options->source_filter = 1;
    // The options are freed as soon as kvox_stream_new returns.
    stream_ = kvox_stream_new(options, conf_, k_capacity);
    kvox_stream_options_free(options);
    if (stream_ == nullptr) {
        kvox_coder_free(coder_);
        kvox_container_free(conf_);
        throw std::runtime_error("vocoder front end: the settings give no synthesis stream");
    }
    // One render worker feeds and reads.
    kvox_stream_set_locking(stream_, 0);
}

frontend::~frontend() {
    if (conf_ != nullptr) kvox_container_free(conf_);
    if (coder_ != nullptr) kvox_coder_free(coder_);
    if (stream_ != nullptr) kvox_stream_free(stream_);
}

void frontend::synthesize_frame(vocstruct::frame& f) {
    std::unique_ptr<vocstruct::frame> copy;
    if (f.representation() != 2) copy.reset(convert_frame(&f, 2, false));
    auto* kp = dynamic_cast<vocstruct::kvox_frame*>(copy ? copy.get() : &f);
    if (kp == nullptr || !kp->container) throw conversion_not_implemented();
    auto& kf = *kp;
    // The frame gets the phase reached so far; phase_ is advanced only afterwards, for the next
    // frame.
    kvox_frame_propagate_phase(kf.container.get(), static_cast<float>(phase_));
    // A huge, infinite or NaN pitch would never leave a subtract-2pi loop and
    // would poison the phase for good: such frames do not move it.
    const double f0 = kf.get_f0();
    if (std::isfinite(f0) && f0 <= settings_.fnyq) {
        // The advance is 2 * pi * f0 * thop: thop 0.005 s and f0 100 Hz add pi, so from 0.5 next
        // is 3.64, which the remainder wraps to -2.64.
        const double next = ((settings_.thop * f0) * 2.0) * k_pi + phase_;
        double r = std::remainder(next, 2.0 * k_pi);
        if (r <= -k_pi) r += 2.0 * k_pi; // keep (-pi, pi]
        phase_ = r;
    }
    kvox_stream_feed(stream_, kf.container.get());
    assert(kvox_stream_overruns(stream_) == 0);
}

bool frontend::read_sample(float& out) {
    return kvox_stream_read_sample(stream_, &out) != 0;
}

bool frontend::read_sample_parts(float& periodic, float& noise) {
    return kvox_stream_read_marks(stream_, &periodic, &noise) != 0;
}

int32_t frontend::stream_delay() const {
    return kvox_stream_delay(stream_);
}

int32_t frontend::samples_available() const {
    return kvox_stream_available(stream_);
}

} // namespace tovek::vocoder
