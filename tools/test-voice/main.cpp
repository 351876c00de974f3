// make-test-voice: the project's own minimal voice, built from a waveform it
// synthesises with plain arithmetic, analysed by the speech library and
// written through the voice writer in both stored forms.
//
//   make-test-voice <output folder> [--wav <file>]
//
// Both forms go into "<output folder>.partial", which is renamed into place
// at the end; on any failure nothing is left at the output path.
#include "database/voice_writer.h"

#include "config/label_sequence.h"
#include "config/voice_config.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_container.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"
#include "series/acoustic.h"
#include "series/vocstruct.h"
#include "speech/kvox_analyze.h"
#include "speech/kvox_gaps.h"
#include "speech/kvox_source_filter.h"
#include "speech/vocoder_frontend.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int k_rate = 44100;
// 1.2 s at k_rate: 1.2 × 44100 = 52920 samples, which is also where the last label ends.
constexpr int k_samples = 52920; // 1.2 s
// One analysis frame per k_hop over the same 1.2 s: 1.2 / 0.005 = 240. Both f0_track and
// kvox_analyze take this count, so it has to stay equal to the waveform length divided by the hop.
constexpr int k_frames = 240;    // 5 ms apart
constexpr double k_hop = 0.005;
constexpr double k_pi = 3.14159265358979323846;

struct label {
    const char* name;
    double end;
};
// The "a" runs (0.25 .. 0.45, 0.50 .. 0.70 and 0.70 .. 0.90) are exactly where vowel_f0 is
// non-zero. The "k" midpoints 0.225 and 0.475 are where synthesise puts its bursts, so a time
// changed here has to change there too.
constexpr label k_labels[] = {{"sil", 0.20}, {"k", 0.25}, {"a", 0.45},   {"k", 0.50},
                              {"a", 0.70},   {"a", 0.90}, {"sil", 1.00}, {"sil", 1.20}};

// Thrown by every failed step. main catches it like any std::exception, removes the partial folder
// and exits with 1.
class failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The vowel's fundamental at time t, 0 outside the vowels.
double vowel_f0(double t) {
    if (t >= 0.25 && t < 0.45) return 220.0;
    if (t >= 0.50 && t < 0.69) return 220.0;
    // A 20 ms glide from 220 to 247 Hz, centred on the 0.70 boundary between the two "a" labels.
    // At t = 0.70 it gives 220 + 27 × 0.5 = 233.5 Hz.
    if (t >= 0.69 && t < 0.71) return 220.0 + (247.0 - 220.0) * (t - 0.69) / 0.02;
    if (t >= 0.71 && t < 0.90) return 247.0;
    // Zero marks unvoiced time. synthesise switches to noise on it, and the same values become the
    // reference f0 track.
    return 0.0;
}

// Raised-cosine ramps of 10 ms at the outer edges of the two vowel runs
// (0.25 .. 0.45 and 0.50 .. 0.90); t lies inside a vowel.
double vowel_gain(double t) {
    // Rises from 0 at x = 0, through 0.5 at x = 0.005, to 1 at x = 0.01.
    auto ramp = [](double x) { return 0.5 - 0.5 * std::cos(k_pi * x / 0.01); };
    // Any t below 0.26 is taken as the start of the first run, which holds only because t lies
    // inside a vowel.
    if (t < 0.26) return ramp(t - 0.25);
    if (t < 0.45 && t > 0.44) return ramp(0.45 - t);
    if (t >= 0.50 && t < 0.51) return ramp(t - 0.50);
    // There is no ramp around 0.70, so the two "a" labels of the second run join at full gain
    // through the pitch glide.
    if (t > 0.89) return ramp(0.90 - t);
    return 1.0;
}

// Three resonances: (F Hz, B Hz, weight).
double envelope(double f) {
    // Each term peaks at its weight at F Hz and falls to half of that at F ± B. At 880 Hz, x =
    // (880 − 800) / 80 = 1, so the first resonance adds 0.5.
    constexpr double formants[3][3] = {{800, 80, 1.0}, {1200, 90, 0.5}, {2500, 120, 0.25}};
    double e = 0.0;
    for (const auto& r : formants) {
        const double x = (f - r[0]) / r[1];
        e += r[2] / (1.0 + x * x);
    }
    return e;
}

// Uniform in -1 .. 1 from the engine's generator.
double uniform() {
    // A generator value of 0 maps to −1, and 32767 maps to +1.
    return 2.0 * static_cast<double>(dsp_rand()) / 32767.0 - 1.0;
}

// Builds the waveform sample by sample. In the vowels it is a sum of harmonics of vowel_f0, shaped
// by envelope and vowel_gain. Elsewhere it is faint noise plus a short decaying noise burst at
// each consonant.
std::vector<float> synthesise() {
    std::vector<float> x(k_samples);
    double phase = 0.0; // of the fundamental, in cycles
    for (int n = 0; n < k_samples; ++n) {
        const double t = static_cast<double>(n) / k_rate;
        const double f0 = vowel_f0(t);
        double v = 0.0;
        if (f0 > 0.0) {
            const double g = vowel_gain(t);
            // Harmonics are summed up to 8 kHz only. At 220 Hz, h runs to 36 (36 × 220 = 7920); at
            // 247 Hz it runs to 32 (32 × 247 = 7904).
            for (int h = 1; h * f0 <= 8000.0; ++h)
                v += g * 0.05 * envelope(h * f0) * std::cos(2.0 * k_pi * h * phase);
            // Advances by one sample's worth of cycles and keeps only the fraction, so phase stays
            // in 0 .. 1 however long the vowel lasts.
            phase += f0 / k_rate;
            phase -= std::floor(phase);
        } else {
            // Each vowel run therefore starts at phase 0, with every harmonic at its cosine peak.
            phase = 0.0;
            v = 1e-4 * uniform();
            // The consonant bursts start at the midpoints of the "k" labels.
            for (double onset : {0.225, 0.475}) {
                const double d = t - onset;
                // An 8 ms burst whose envelope decays with a 2 ms time constant, from 0.3 at onset
                // to about 0.3 × e^−4 ≈ 0.0055 at its end. Both onsets fall in unvoiced time, so a
                // burst never mixes with harmonics.
                if (d >= 0.0 && d < 0.008) v += 0.3 * std::exp(-d / 0.002) * uniform();
            }
        }
        x[static_cast<size_t>(n)] = static_cast<float>(v);
    }
    return x;
}

// The reference f0 for each frame, sampled from the same function that drives the waveform. Frame
// 60 sits at 0.30 s (220 Hz), frame 150 at 0.75 s (247 Hz) and frame 20 at 0.10 s (0).
std::vector<float> f0_track() {
    std::vector<float> f0(k_frames);
    for (int i = 0; i < k_frames; ++i)
        f0[static_cast<size_t>(i)] = static_cast<float>(vowel_f0(i * k_hop));
    return f0;
}

// Both hops equal k_hop, the frame spacing that analyse produces. frame_size, coefficient_count
// and extra_count agree with the 72-value check and the (64, 5) split in analyse. The unit model
// and group names agree with build_voice.
tovek::voice_config configuration() {
    tovek::voice_config c;
    c.language = "japanese";
    c.phoneme_set = "romaji";
    c.acoustic_suffix = "feat";
    c.vocstruct_suffix = "kvox";
    c.matching.hop = k_hop;
    c.matching.frame_size = 72;
    c.matching.coefficient_count = 64;
    c.matching.extra_count = 5;
    c.matching.structured = true;
    c.matching.condensed = false;
    c.analysis.period = k_hop;
    c.unit_model_names = {"unit0"};
    c.unit_model_prefix = "";
    c.groups.group_names = {"normal"};
    c.groups.group_attributes["normal"] = "normal";
    c.groups.default_name = "normal";
    c.groups.pairs.mark("normal", "normal");
    return c;
}

// The unit model: a 41 x 2 embedding, blocks 4 x 6, 4 x 4 and 2 x 4 with
// biases, and a score block summing the two features. The values are exact
// rationals so the file does not depend on any maths library.
std::vector<float> unit_model() {
    // The stream holds 157 floats. The embedding takes 2 + 41 × 2 = 84. The three blocks take 3 +
    // 24 + 4 = 31, 3 + 16 + 4 = 23 and 3 + 8 + 2 = 13. The score block's 6 literals come last.
    std::vector<float> out;
    int record = 0;
    // Gives values in −0.5 .. 0.45 from the row, the column and the block number. For r = 1, c = 0
    // in the embedding, 7 mod 11 = 7, and 7 / 11 − 0.5 ≈ 0.136.
    auto value = [&](int r, int c) {
        return static_cast<float>(((7 * r + 3 * c + 5 * record) % 11)) / 11.0f - 0.5f;
    };
    out.push_back(41.0f);
    out.push_back(2.0f);
    for (int r = 0; r < 41; ++r)
        for (int c = 0; c < 2; ++c)
            out.push_back(value(r, c));
    const int shapes[3][2] = {{4, 6}, {4, 4}, {2, 4}};
    for (const auto& s : shapes) {
        ++record;
        // Each block is headed by its row count, its column count and its row count again. The
        // last of these counts the bias values that follow the weights.
        out.push_back(static_cast<float>(s[0]));
        out.push_back(static_cast<float>(s[1]));
        out.push_back(static_cast<float>(s[0]));
        for (int r = 0; r < s[0]; ++r)
            for (int c = 0; c < s[1]; ++c)
                out.push_back(value(r, c));
        // Biases reuse value with column index s[1], one past the last weight column.
        for (int r = 0; r < s[0]; ++r)
            out.push_back(value(r, s[1]));
    }
    out.insert(out.end(), {1.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.0f});
    return out;
}

// Frees the analysis result. Each frame taken out of it in analyse is set to null first, so the
// set no longer refers to a container the entry now owns.
struct frameset_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};

// Analyses the waveform and fills the entry's two frame blocks.
void analyse(const std::vector<float>& x, const tovek::voice_config& config,
             tovek::voice_source::entry& e) {
    // Owned by a unique_ptr, so the options are freed on every path out, including the throws
    // below.
    std::unique_ptr<kvox_conf_options, void (*)(kvox_conf_options*)> o(kvox_conf_options_new(),
                                                                       kvox_conf_options_free);
    // The analysis hop equals k_hop, so its frames line up one for one with the k_frames values of
    // f0_track passed in.
    o->thop = static_cast<float>(k_hop);
    o->maxnhar = 120;
    o->maxnhare = 5;
    o->npsd = 128;
    o->nchannel = 4;
    o->chanfreq[0] = 2000.0f;
    o->chanfreq[1] = 4000.0f;
    o->chanfreq[2] = 8000.0f;
    o->lipradius = 1.5f;
    o->refine_f0 = 0;
    o->method = 1;
    o->reanalyse = 0;
    std::vector<float> f0 = f0_track();
    std::unique_ptr<kvox_frameset, frameset_deleter> set(
        kvox_analyze(o.get(), x.data(), k_samples, static_cast<float>(k_rate), f0.data(), nullptr,
                     k_frames, nullptr, nullptr));
    if (!set || set->frames == nullptr) throw failure("analysis");
    // Converts the whole set in place before any frame is taken out of it.
    kvox_frameset_to_source_filter(set.get(), 2048);

    const std::vector<float> track = f0_track();
    // Per-frame values produced by dsp_fill_zero_gaps from the f0 track. The buffer is released
    // with std::free and read at index i for each of the k_frames frames.
    std::unique_ptr<float, decltype(&std::free)> delta(
        dsp_fill_zero_gaps(track.data(), k_frames, 4), &std::free);
    tovek::vocoder::frontend front(config.analysis);
    e.acoustic.hop = k_hop;
    e.vocstruct.hop = k_hop;
    // Each frame gives two outputs, in frame order: a feature frame for the acoustic series and a
    // trimmed kvox frame for the vocstruct series.
    for (int i = 0; i < k_frames; ++i) {
        kvox_container* c = set->frames[i];
        if (c == nullptr) throw failure("analysis: frame " + std::to_string(i));
        set->frames[i] = nullptr;
        tovek::vocstruct::kvox_frame spectral(c, false);
        // Mode 0 returns a new frame. It is owned here and discarded at the end of the iteration,
        // after its features have been passed on.
        std::unique_ptr<tovek::vocstruct::frame> encoded(front.convert_frame(&spectral, 0, false));
        auto* features = dynamic_cast<tovek::vocstruct::encoding_frame*>(encoded.get());
        if (features == nullptr || features->features.size() != 72)
            throw failure("encoding: frame " + std::to_string(i));
        e.acoustic.append_frame(
            std::make_unique<tovek::acoustic::frame>(features->features, 64, 5));

        // Mode 1 has to convert spectral in place and return the same object; any other pointer is
        // treated as a failure.
        if (front.convert_frame(&spectral, 1, true) != &spectral)
            throw failure("harmonic sampling: frame " + std::to_string(i));
        // The container leaves spectral, which goes out of scope at the end of the iteration, and
        // passes to the frame stored in the entry.
        kvox_container* held = spectral.container.release();
        kvox_container_remove(held, kvox_frame_hm);
        kvox_container_remove(held, kvox_frame_vtmagn);
        kvox_container_set_float(held, kvox_frame_f0delta, delta.get()[i]);
        e.vocstruct.append_frame(std::make_unique<tovek::vocstruct::kvox_frame>(held, true));
    }
}

// The configuration is set first because analyse reads it. The entry is moved into the voice only
// after analysis has filled both of its series.
tovek::voice_source build_voice(const std::vector<float>& x) {
    tovek::voice_source v;
    v.config = configuration();
    tovek::voice_source::entry e;
    e.group = "normal";
    e.name = "kaka";
    for (const label& l : k_labels)
        e.labels.append(l.name, true, l.end);
    analyse(x, v.config, e);
    v.entries.push_back(std::move(e));
    v.text_labels = true; // the folder form only
    // Keyed by the one name listed in unit_model_names.
    v.data_items["unit0"] = unit_model();
    v.descriptive[".name"] = "Atelier Test Voice";
    v.descriptive[".vendor"] = "Marovel Atelier";
    v.descriptive[".version"] = "1";
    v.descriptive[".language"] = "japanese";
    v.descriptive[".phoneset"] = "romaji";
    v.descriptive[".groups"] = "normal";
    return v;
}

// Writes the four bytes least significant first, whatever the host's byte order, so 0x01020304
// comes out as 04 03 02 01.
void put_u32(std::ofstream& out, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

void put_u16(std::ofstream& out, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    out.write(reinterpret_cast<const char*>(b), 2);
}

// A 16-bit mono WAV of the waveform, for listening.
void write_wav(const std::string& path, const std::vector<float>& x) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Two bytes per sample: 52920 samples give 105840 data bytes.
    const uint32_t bytes = static_cast<uint32_t>(x.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 for the data header, so 36 plus the data.
    put_u32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put_u32(out, 16);
    // Format 1 (integer PCM), one channel, then 44100 samples per second.
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, k_rate);
    // Byte rate and block align for 16-bit mono: 44100 × 2 bytes per second, 2 bytes per frame.
    put_u32(out, k_rate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out.write("data", 4);
    put_u32(out, bytes);
    for (float v : x) {
        // Clamped to −1 .. 1 and scaled. 0.5 becomes round(16383.5) = 16384, and anything above 1
        // becomes 32767.
        const double s =
            std::round(std::fmin(std::fmax(static_cast<double>(v), -1.0), 1.0) * 32767.0);
        // Going through int16_t keeps the two's-complement pattern, so −1 is stored as 0xFFFF.
        put_u16(out, static_cast<uint16_t>(static_cast<int16_t>(dsp_trunc_i32(s))));
    }
    out.flush();
    // The stream state is checked once, after flushing, so a failed open or any failed write ends
    // up here.
    if (!out) throw failure(path);
}

// Exit status 2 means bad arguments, kept apart from 1, which means a failure while building.
int usage() {
    std::fprintf(stderr, "usage: make-test-voice <output folder> [--wav <file>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string output, wav;
    // --wav takes the next argument. The first other non-empty argument is the output folder, and
    // any further or empty argument is a usage error.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--wav") {
            if (++i >= argc) return usage();
            wav = argv[i];
        } else if (output.empty() && !a.empty()) {
            output = a;
        } else {
            return usage();
        }
    }
    if (output.empty()) return usage();

    const fs::path target(output);
    const fs::path partial(output + ".partial");
    std::error_code ec;
    try {
        // Refuses to overwrite the output, and also stops when the existence check itself fails.
        if (fs::exists(target, ec) || ec) throw failure(output + ": already exists");
        // A partial folder left from an earlier run is cleared. Its error is not checked here, but
        // create_directories below resets ec and reports through it.
        fs::remove_all(partial, ec);
        if (!fs::create_directories(partial, ec) || ec) throw failure(partial.string());
        // The waveform is kept so the optional WAV can be written after the voice is built from
        // it.
        const std::vector<float> x = synthesise();
        const tovek::voice_source voice = build_voice(x);
        const fs::path archive = partial / "atelier-test" / "voice.nofs";
        if (!fs::create_directories(archive.parent_path(), ec) || ec)
            throw failure(archive.parent_path().string());
        if (!tovek::write_voice_archive(archive.string(), voice)) throw failure(archive.string());
        const fs::path folder = partial / "atelier-test.folder";
        if (!tovek::write_voice_folder(folder.string(), voice)) throw failure(folder.string());
        // The WAV goes straight to its own path, outside the partial folder, so the cleanup below
        // does not remove it.
        if (!wav.empty()) write_wav(wav, x);
        // Renaming last means the output path appears only once both forms are complete.
        fs::rename(partial, target, ec);
        if (ec) throw failure(output);
    } catch (const std::exception& e) {
        fs::remove_all(partial, ec);
        std::fprintf(stderr, "make-test-voice: %s\n", e.what());
        return 1;
    }
    return 0;
}
