// stream-wav [--batch] OUT.wav [f0_hz] [seconds]
// Sings a steady vowel-like tone (flat source-filter frames with a gentle
// vibrato) through the synthesis stream, or with --batch the same frames as
// one frame set through the batch synthesis, and writes 16-bit mono at
// 44.1 kHz.
#include "speech/kvox_phase.h"
#include "speech/kvox_stream.h"
#include "speech/kvox_synthesize.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Writes little-endian, low byte first: 0x1234 is written as 34 12.
void put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v & 0xff),
                                static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// Writes the low 16 bits first, keeping the whole word little-endian.
void put32(std::FILE* f, uint32_t v) {
    put16(f, static_cast<uint16_t>(v & 0xffff));
    put16(f, static_cast<uint16_t>(v >> 16));
}

bool writeWav(const char* path, const std::vector<float>& samples) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    // Each mono 16-bit sample takes 2 bytes.
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // data.
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // A 16-byte fmt chunk follows: format 1 (PCM), 1 channel, 44100 Hz, 88200 bytes per second,
    // 2-byte blocks and 16 bits.
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, 44100);
    put32(f, 44100 * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (float s : samples) {
        // Samples are clamped, then scaled and rounded: 0.5 gives lrint(16383.5) = 16384, and -1
        // gives -32767, stored through int16 as its two's-complement bits.
        const float c = std::fmax(-1.0f, std::fmin(1.0f, s));
        put16(f, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(c * 32767.0f))));
    }
    return std::fclose(f) == 0;
}

kvox_container* makeFrame(float f0) {
    kvox_container* frame = kvox_frame_new(0, 4, 5, 128);
    kvox_container_remove(frame, kvox_frame_hm);
    kvox_container_set_float(frame, kvox_frame_f0, f0);
    kvox_container_set_float(frame, kvox_frame_rd, 1.0f);
    float* vt = kvox_array_new(1025);
    for (int i = 0; i < 1025; ++i) {
        // Two broad resonances over a falling slope.
        const float hz = 22050.0f * static_cast<float>(i) / 1024.0f;
        vt[i] = -30.0f - hz / 1000.0f + 12.0f * std::exp(-std::pow((hz - 700.0f) / 200.0f, 2.0f)) +
                8.0f * std::exp(-std::pow((hz - 1200.0f) / 250.0f, 2.0f));
    }
    kvox_container_set_array(frame, kvox_frame_vtmagn, vt);
    // The value is truncated: an f0 of 220 gives 100.
    const int nhar = static_cast<int>(22050.0f / f0);
    kvox_container_set_array(frame, kvox_frame_vsphse, kvox_array_new(nhar));
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    for (int c = 0; c < 4; ++c)
        nm->channel_levels[c] = 1e-4f;
    for (int i = 0; i < 128; ++i)
        nm->psd[i] = -60.0f - 0.2f * static_cast<float>(i);
    return frame;
}

// Gives a 1% swing at 5.5 Hz with 0.005 s per frame index: a base of 220 moves between 217.8 and
// 222.2, and i = 0 gives the base exactly.
float vibrato(float base, int i) {
    return base *
           (1.0f + 0.01f * std::sin(2.0f * 3.14159265f * 5.5f * 0.005f * static_cast<float>(i)));
}

// The frames as one set, synthesized at once.
bool renderBatch(kvox_container* conf, float base, int frames, std::vector<float>& out) {
    // The frame count is stored in conf before kvox_frameset_new is called with it, and
    // set->frames is then filled for indices 0 to frames - 1.
    kvox_container_set_int(conf, kvox_conf_nfrm, frames);
    kvox_frameset* set = kvox_frameset_new(conf, 0);
    if (set == nullptr) return false;
    for (int i = 0; i < frames; ++i)
        set->frames[i] = makeFrame(vibrato(base, i));
    kvox_stream_options* options = kvox_stream_options_new(44100.0f);
    options->source_filter = 1;
    kvox_output* result = kvox_synthesize(options, set);
    kvox_stream_options_free(options);
    // Samples are scaled by 4 here, and writeWav clamps them later.
    if (result != nullptr)
        for (int32_t k = 0; k < result->length; ++k)
            out.push_back(result->samples[k] * 4.0f);
    // The result is read before it is freed.
    const bool ok = result != nullptr;
    kvox_output_free(result);
    kvox_frameset_free(set);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Dropping --batch leaves the positional arguments at the same indices in either mode.
    const bool batch = argc > 1 && std::string_view(argv[1]) == "--batch";
    if (batch) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: stream-wav [--batch] OUT.wav [f0_hz] [seconds]\n");
        return 2;
    }
    const float base = argc > 2 ? std::strtof(argv[2], nullptr) : 220.0f;
    const float seconds = argc > 3 ? std::strtof(argv[3], nullptr) : 2.0f;
    // The negated range tests also reject NaN, such as from "nan", and the 0 that strtof returns
    // for text that is not a number.
    if (!(base > 20.0f && base < 2000.0f) || !(seconds > 0.0f && seconds <= 600.0f)) {
        std::fprintf(stderr, "stream-wav: f0 must lie in 20 .. 2000 Hz and seconds in 0 .. 600\n");
        return 2;
    }

    kvox_conf_options* o = kvox_conf_options_new();
    o->maxnhar = 120;
    o->maxnhare = 5;
    o->npsd = 128;
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nspec, 1025);
    // One frame per 5 ms, truncated: 2 seconds give 400 frames.
    const int frames = static_cast<int>(seconds / 0.005f);
    if (batch) {
        std::vector<float> out;
        const bool ok = renderBatch(conf, base, frames, out);
        kvox_container_free(conf);
        if (!ok) {
            std::fprintf(stderr, "stream-wav: the frame set could not be synthesized\n");
            return 1;
        }
        if (!writeWav(argv[1], out)) {
            std::fprintf(stderr, "stream-wav: cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("%zu samples written to %s\n", out.size(), argv[1]);
        return 0;
    }
    kvox_stream_options* options = kvox_stream_options_new(44100.0f);
    options->source_filter = 1;
    kvox_stream* stream = kvox_stream_new(options, conf, 32768);
    kvox_stream_options_free(options);
    if (stream == nullptr) {
        std::fprintf(stderr, "stream-wav: the stream could not be created\n");
        return 1;
    }
    // Only this thread feeds and reads the stream.
    kvox_stream_set_locking(stream, 0);

    std::vector<float> out;
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const float f0 = vibrato(base, i);
        kvox_container* frame = makeFrame(f0);
        // Each frame gets the phase accumulated so far. The phase then advances by 2π·f0·5 ms, and
        // std::remainder wraps it into [-π, π]: at 220 Hz the step of 6.912 wraps to about 0.628.
        kvox_frame_propagate_phase(frame, static_cast<float>(phase));
        phase =
            std::remainder(phase + 2.0 * 3.141592653589793 * f0 * 0.005, 2.0 * 3.141592653589793);
        kvox_stream_feed(stream, frame);
        // The frame is freed right after it is fed, each iteration.
        kvox_container_free(frame);
        float sample;
        // Every sample available after each feed is drained before the next frame is made.
        while (kvox_stream_read_sample(stream, &sample))
            out.push_back(sample * 4.0f);
    }
    kvox_stream_free(stream);
    kvox_container_free(conf);
    if (!writeWav(argv[1], out)) {
        std::fprintf(stderr, "stream-wav: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu samples written to %s\n", out.size(), argv[1]);
    return 0;
}
