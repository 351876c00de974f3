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

#include "dsp/kvox_frame.h"

#include <cstdint>
#include <memory>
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
    // place); frames of kinds 0 and 1 are fed through a converted copy and
    // left unchanged. Other kinds throw conversion_not_implemented.
    void synthesize_frame(vocstruct::frame& f);
    bool read_sample(float& out);
    bool read_sample_parts(float& periodic, float& noise);
    int32_t stream_delay() const;
    int32_t samples_available() const;

    // Frame kinds: 0 encoding features, 1 harmonic-sampled envelope (layer
    // flag set), 2 spectral vtmagn. Supported: 0 -> 2 (decode, never in
    // place), 1 -> 2 (spectral rebuild), 2 -> 1 (harmonic sampling), 2 -> 0
    // (encode, always a new frame). Anything else throws
    // conversion_not_implemented.
    //
    // convert_frame returns f itself when it converted f in place, otherwise
    // a new frame that the caller owns; a null f gives null.
    vocstruct::frame* convert_frame(vocstruct::frame* f, int32_t to, bool in_place);
    // In place returns b, converted; otherwise a new block the caller owns.
    // Every frame is checked before any is converted, so a throw (a null
    // entry, a pair the table refuses, in place to kind 0) leaves b as it was.
    vocstruct::block* convert_block(vocstruct::block* b, int32_t to, bool in_place);
    // Converts the frames of the range; kinds 1 and 2 only in place, kind 0
    // only into a new ranged block. Null entries of the range stay null.
    vocstruct::ranged_block* convert_ranged_block(vocstruct::ranged_block* r, int32_t to,
                                                  bool in_place);

    // An empty frame of a kind: features 0, 0, 0, ncoef x -12, nnoise x 1
    // for kind 0; an unvoiced kvox frame with Rd 1.0 otherwise (kind 1 for
    // 1, kind 2 for every other kind).
    std::unique_ptr<vocstruct::frame> new_frame(int32_t kind) const;
    std::unique_ptr<vocstruct::block> new_block(int32_t kind, int32_t count) const;
    // Encoding frames carrying the values of the acoustic frames that have
    // coefficients (null entries for the others). Throws
    // conversion_not_implemented when such a frame has fewer values than a
    // feature vector.
    std::unique_ptr<vocstruct::ranged_block>
    make_encoding_block(const acoustic::ranged_block& a) const;
    std::unique_ptr<vocstruct::block> make_encoding_whole_block(const acoustic::block& a) const;
    // A frame set of copies of the frames' containers under a copy of the
    // conf (release with kvox_frameset_free). Throws
    // conversion_not_implemented unless every frame is a kvox frame.
    kvox_frameset* make_frameset(const vocstruct::block& b) const;

    const kvox_container* conf() const { return conf_; }
    const kvox_coder* coder() const { return coder_; }
    const kvox_stream* stream() const { return stream_; }
    double phase() const { return phase_; }

private:
    std::unique_ptr<vocstruct::frame> converted(vocstruct::frame& f, int32_t to, bool in_place);
    void check_convertible(const vocstruct::frame* f, int32_t to, bool in_place) const;
    std::unique_ptr<vocstruct::encoding_frame> encoding_from(const acoustic::frame& a) const;

    analysis_settings settings_;
    kvox_container* conf_ = nullptr;
    kvox_coder* coder_ = nullptr;
    kvox_stream* stream_ = nullptr;
    double phase_ = 0.0;
};

} // namespace tovek::vocoder
