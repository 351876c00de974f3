// Runs the whole-signal analysis on sizes, options, f0 values and samples
// taken from the input. Header bytes, in order: sample rate (one of four),
// hop (one of three), frame count (0 .. 64), sample count (two bytes, up to
// 4096), switches (f0 refinement, method, residual refinement, a caller
// residual, a harmonic output, a limit array), maxnhar, maxnhare, npsd (two
// bytes), nchannel, the estimator's window periods. Then nfrm raw f0 floats
// and nx raw samples (NaN, infinities and negatives included); missing
// bytes read as 0.
#include "speech/kvox_analyze.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    float raw_float() {
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        float f;
        std::memcpy(&f, b, sizeof f);
        return f;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    static const float rates[] = {8000.0f, 16000.0f, 22050.0f, 44100.0f};
    static const float hops[] = {0.0025f, 0.005f, 0.01f};
    const float fs = rates[in.byte() % 4];
    const float thop = hops[in.byte() % 3];
    const int32_t nfrm = in.byte() % 65;
    const int32_t nx = ((in.byte() << 8) | in.byte()) % 4097;
    const uint8_t switches = in.byte();

    kvox_conf_options* o = kvox_conf_options_new();
    o->thop = thop;
    o->refine_f0 = switches & 1;
    o->method = (switches >> 1) & 3;
    o->reanalyse = (switches >> 3) & 1;
    o->maxnhar = in.byte() % 128;
    o->maxnhare = in.byte() % 8;
    o->npsd = ((in.byte() << 8) | in.byte()) % 300;
    o->nchannel = in.byte() % 5; // 0 is refused
    o->estimator_param = 0.5f + static_cast<float>(in.byte()) / 32.0f;

    std::vector<float> f0(nfrm);
    for (float& v : f0)
        v = in.raw_float();
    std::vector<float> x(nx);
    for (float& v : x)
        v = in.raw_float();
    std::vector<float> mine(x.size(), 0.0f);
    std::vector<int32_t> limits(nfrm, 50);

    const bool caller_residual = (switches >> 4) & 1;
    float* residual = caller_residual ? mine.data() : nullptr;
    float* harm = nullptr;
    try {
        kvox_frameset* set = kvox_analyze(o, x.data(), nx, fs, f0.data(),
                                          (switches >> 6) & 1 ? limits.data() : nullptr, nfrm,
                                          (switches >> 5) & 1 ? &harm : nullptr, &residual);
        kvox_frameset_free(set);
    } catch (const std::logic_error&) {
        // Residual refinement and method 2 wait for the harmonic analysis engine.
    }
    std::free(harm);
    if (!caller_residual) std::free(residual);
    kvox_conf_options_free(o);
    return 0;
}
