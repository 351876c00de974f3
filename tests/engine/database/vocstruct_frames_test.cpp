/*
 * Exercises the codec between kvox frame containers and ten-place nofs field lists.
 * frame_field_layout derives the field specs from a conf, encode_kvox_frame quantises a frame's
 * f0, rd, phases, PSD, harmonic envelopes and waveform segment into those places, and
 * decode_kvox_frame rebuilds a container or returns null for a malformed list. write_frame_table
 * pushes many frames through the encoder into an archive table and stores the hop, which
 * read_frame_hop reads back. The helpers build frames with chosen harmonic counts and known
 * values, so each quantisation step can be checked against a fixed tolerance.
 */
#include "database/vocstruct_frames.h"

#include "container/nofs_stream.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace fr = nofs::frame;
namespace vs = tovek::vocstruct;

namespace {

// Pi in both precisions: the double one sizes phase steps and wraps, the float one sets exact
// phase values.
constexpr double k_pi = 3.141592653589793;
constexpr float k_pi_f = 3.14159265358979f;

// Lets container_ptr free containers through kvox_container_free.
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

// kvox_container_get returns null for an absent key, so this is null when the frame has no noise
// model.
kvox_nm* nm_of(const kvox_container* c) {
    return static_cast<kvox_nm*>(kvox_container_get(c, kvox_frame_nm));
}

// A frame of two channels whose envelopes hold the given harmonic counts.
container_ptr frame_with(float f0, std::vector<int> harmonics, int npsd = 4) {
    // One channel per entry of harmonics and npsd PSD bins; the harmonic model is removed next, so
    // the noise model's envelopes are the only harmonics the frame carries.
    container_ptr c(kvox_frame_new(0, static_cast<int32_t>(harmonics.size()), 0, npsd));
    kvox_container_remove(c.get(), kvox_frame_hm);
    kvox_container_set_float(c.get(), kvox_frame_f0, f0);
    kvox_nm* nm = nm_of(c.get());
    for (size_t ch = 0; ch < harmonics.size(); ++ch) {
        // The envelope made by kvox_frame_new is freed before being replaced, so each channel owns
        // exactly one.
        kvox_hm_free(nm->envelopes[ch]);
        nm->envelopes[ch] = kvox_hm_new(harmonics[ch]);
        for (int j = 0; j < harmonics[ch]; ++j) {
            // Amplitudes are 0.01·(j+1) and phases -3 + 0.02·j, so harmonic 1 has amplitude 0.02
            // and phase -2.98, the values the decoding checks use.
            nm->envelopes[ch]->amplitudes[j] = 0.01f * static_cast<float>(j + 1);
            nm->envelopes[ch]->phases[j] = -3.0f + 0.02f * static_cast<float>(j);
        }
        // Channel levels are 0.1·(ch+1), so channel 1 holds 0.2.
        nm->channel_levels[ch] = 0.1f * static_cast<float>(ch + 1);
    }
    // PSD levels run -40, -41, … one dB apart.
    for (int i = 0; i < npsd; ++i) nm->psd[i] = -40.0f - static_cast<float>(i);
    return c;
}

float* array_of(std::vector<float> v) {
    // Each use passes the result straight to kvox_container_set_array.
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    std::copy(v.begin(), v.end(), a);
    return a;
}

std::vector<float> array_at(const kvox_container* c, int32_t key) {
    const auto* a = static_cast<const float*>(kvox_container_get(c, key));
    // An absent key reads as an empty vector; the length comes from kvox_array_length.
    return a ? std::vector<float>(a, a + kvox_array_length(a)) : std::vector<float>{};
}

const std::vector<uint8_t>& bytes_at(const fr::field_list& l, size_t i) {
    // The dynamic_cast to a reference throws std::bad_cast when the place holds another field
    // type.
    return dynamic_cast<const fr::byte_field&>(*l.places[i]).data;
}

container_ptr conf_of(int npsd, int nchannel) {
    kvox_conf_options* o = kvox_conf_options_new();
    o->npsd = npsd;
    o->nchannel = nchannel;
    container_ptr c(kvox_conf_new(o, 22050.0f));
    // The options are freed once kvox_conf_new has used them.
    kvox_conf_options_free(o);
    return c;
}

} // namespace

TEST(VocstructFrames, LayoutOfTheTenFields) {
    auto conf = conf_of(128, 4);
    auto l = vs::frame_field_layout(conf.get());
    ASSERT_TRUE(l);
    // A conf with 128 PSD bins and 4 channels must give exactly ten specs that nofs accepts as a
    // valid layout.
    ASSERT_EQ(l->size(), 10u);
    EXPECT_TRUE(fr::layout_is_valid(*l));
    struct Row {
        uint8_t kind, flags;
        float min, max;
        uint32_t count;
    };
    // Expected kind, flags, range and count of each place in order; place 3 spans 0 .. 1200, place
    // 4 spans 0 .. 5, place 5 spans ±π, and the counts of places 6 and 7 follow npsd 128 and
    // nchannel 4.
    const Row rows[10] = {{0x20, 0x11, 0, 1000, 0},     {0x30, 0x22, -1, 1, 0},
                          {0x20, 0x11, -0.2f, 0.2f, 0}, {0x22, 0x11, 0, 1200, 0},
                          {0x22, 0x11, 0, 5, 0},        {0x30, 0x12, -k_pi_f, k_pi_f, 0},
                          {0x33, 0x22, -1, 1, 128},     {0x33, 0x02, -1, 1, 4},
                          {0x00, 0x00, -1, 1, 0},       {0x00, 0x00, -1, 1, 0}};
    for (size_t i = 0; i < 10; ++i) {
        const fr::field_spec& s = (*l)[i];
        EXPECT_EQ(s.kind, rows[i].kind) << i;
        EXPECT_EQ(s.flags, rows[i].flags) << i;
        EXPECT_EQ(s.min, rows[i].min) << i;
        EXPECT_EQ(s.max, rows[i].max) << i;
        EXPECT_EQ(s.count, rows[i].count) << i;
        // No field carries a default.
        EXPECT_EQ(s.default_field, nullptr);
    }
    // A container of twelve keys with no conf members yields no layout.
    container_ptr bare(kvox_container_new(12));
    EXPECT_FALSE(vs::frame_field_layout(bare.get()));
}

TEST(VocstructFrames, EncodingCases) {
    // Envelopes of 3 and 0 harmonics: 11 + 5 bytes, restored as 3 and 0.
    auto voiced = frame_with(200.0f, {3, 0});
    auto l = vs::encode_kvox_frame(voiced.get());
    ASSERT_TRUE(l);
    // 16 bytes hold both records: 5 for the empty channel and 5 + 2·3 = 11 for the channel of
    // three harmonics.
    EXPECT_EQ(bytes_at(*l, 8).size(), 16u);
    // Places 0 and 9 stay empty for this frame, which has no waveform segment.
    EXPECT_EQ(l->places[0], nullptr);
    EXPECT_EQ(l->places[9], nullptr);
    container_ptr back(vs::decode_kvox_frame(*l));
    ASSERT_NE(back, nullptr);
    // The decoder builds a full frame container of 20 keys.
    EXPECT_EQ(back->count, 20);
    kvox_nm* nm = nm_of(back.get());
    EXPECT_EQ(nm->nchannel, 2);
    EXPECT_EQ(nm->envelopes[0]->count, 3);
    EXPECT_EQ(nm->envelopes[1]->count, 0);
    // The largest amplitude returns almost exactly, while the smallest may be off by up to
    // 0.03/255, one of 255 steps of that largest value.
    EXPECT_NEAR(nm->envelopes[0]->amplitudes[2], 0.03f, 1e-7f);
    EXPECT_NEAR(nm->envelopes[0]->amplitudes[0], 0.01f, 0.03f / 255.0f);
    // Phases come back within one of 256 steps across 2π.
    EXPECT_NEAR(nm->envelopes[0]->phases[1], -2.98f, 2.0 * k_pi / 256.0);
    EXPECT_EQ(nm->channel_levels[1], 0.2f);
    EXPECT_EQ(kvox_scalar_float(kvox_container_get(back.get(), kvox_frame_rd)), 1.0f); // no rd
    // Members the source never held stay absent, including the harmonic model removed by
    // frame_with.
    for (int32_t key : {kvox_frame_fharext, kvox_frame_vtharmagn, kvox_frame_f0delta,
                        kvox_frame_vsphse, kvox_frame_trs, kvox_frame_hm, kvox_frame_vtmagn})
        EXPECT_EQ(kvox_container_get(back.get(), key), nullptr) << key;

    // Unvoiced: no envelopes stored, nchannel empty ones decoded.
    auto unvoiced = frame_with(0.0f, {3, 2});
    auto ul = vs::encode_kvox_frame(unvoiced.get());
    // f0 0 makes the frame unvoiced, so place 8 holds no envelopes even though the source had 3
    // and 2 harmonics.
    EXPECT_EQ(ul->places[8], nullptr);
    container_ptr ub(vs::decode_kvox_frame(*ul));
    // The decoder still gives the frame nchannel envelopes, each empty.
    EXPECT_EQ(nm_of(ub.get())->nchannel, 2);
    EXPECT_EQ(nm_of(ub.get())->envelopes[1]->count, 0);

    // At most 255 harmonics per channel.
    auto many = frame_with(100.0f, {300});
    container_ptr mb(vs::decode_kvox_frame(*vs::encode_kvox_frame(many.get())));
    // The 300-harmonic envelope comes back cut to its first 255.
    EXPECT_EQ(nm_of(mb.get())->envelopes[0]->count, 255);

    // Phases: wrapping and codes.
    auto ph = frame_with(150.0f, {2});
    nm_of(ph.get())->envelopes[0]->phases[0] = -k_pi_f;
    nm_of(ph.get())->envelopes[0]->phases[1] = k_pi_f;
    nm_of(ph.get())->envelopes[0]->amplitudes[0] = -1.0f; // negative: code 0
    // The vsphse values test wrapping: 4 lies outside ±π, 3 inside, and ±π sit on the edges.
    kvox_container_set_array(ph.get(), kvox_frame_vsphse, array_of({4.0f, 3.0f, k_pi_f, -k_pi_f}));
    auto pl = vs::encode_kvox_frame(ph.get());
    const auto& stored = dynamic_cast<const fr::float_field&>(*pl->places[5]).data;
    // 4 is wrapped by subtracting 2π, to about -2.283, while 3 is kept as it is.
    EXPECT_EQ(stored[0], static_cast<float>(4.0 - 2.0 * k_pi));
    EXPECT_EQ(stored[1], 3.0f);
    EXPECT_LT(stored[2], -3.14159f); // q = 0.5 rounds away from zero
    EXPECT_GT(stored[3], 3.14159f);
    const auto& env = bytes_at(*pl, 8);
    EXPECT_EQ(env[5], 0);   // amplitude code of -1
    EXPECT_EQ(env[7], 0);   // phase -pi
    EXPECT_EQ(env[8], 255); // phase pi: 256 clamped
    container_ptr pb(vs::decode_kvox_frame(*pl));
    // Code 0 decodes to exactly -π, while code 255 decodes to π - 2π/256, so a phase of π does not
    // come back as π.
    EXPECT_EQ(nm_of(pb.get())->envelopes[0]->phases[0], -k_pi_f);
    EXPECT_EQ(nm_of(pb.get())->envelopes[0]->phases[1],
              static_cast<float>(k_pi - 2.0 * k_pi / 256.0));
    // The negative amplitude returns as 0.
    EXPECT_EQ(nm_of(pb.get())->envelopes[0]->amplitudes[0], 0.0f);

    // Every optional member, and a waveform segment.
    auto full = frame_with(220.0f, {1});
    kvox_container_set_float(full.get(), kvox_frame_rd, 0.7f);
    kvox_container_set_float(full.get(), kvox_frame_fharext, 73.3f);
    kvox_container_set_float(full.get(), kvox_frame_f0delta, -0.05f);
    // An empty array is still a member and must come back present but empty.
    kvox_container_set_array(full.get(), kvox_frame_vtharmagn, array_of({}));
    // The NaN sample checks that non-finite input is coded rather than passed on.
    const float samples[3] = {0.5f, -1.0f, NAN};
    kvox_trs* trs = kvox_trs_new(samples, 3, 44100.0f);
    trs->start = 0.002f;
    trs->gain = 0.3f;
    kvox_container_set(full.get(), kvox_frame_trs, trs, kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
    auto fl = vs::encode_kvox_frame(full.get());
    // 16 header bytes plus 2 bytes for each of the 3 samples.
    EXPECT_EQ(bytes_at(*fl, 9).size(), 16u + 6u);
    container_ptr fb(vs::decode_kvox_frame(*fl));
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(kvox_scalar_float(kvox_container_get(fb.get(), kvox_frame_rd)), 0.7f);
    EXPECT_EQ(kvox_scalar_float(kvox_container_get(fb.get(), kvox_frame_fharext)), 73.3f);
    EXPECT_TRUE(array_at(fb.get(), kvox_frame_vtharmagn).empty());
    EXPECT_NE(kvox_container_get(fb.get(), kvox_frame_vtharmagn), nullptr);
    const auto* tb = static_cast<const kvox_trs*>(kvox_container_get(fb.get(), kvox_frame_trs));
    EXPECT_EQ(tb->start, 0.002f);
    // The start time survives, but the segment gain is not stored and decodes as 1.0.
    EXPECT_EQ(tb->gain, 1.0f);
    // Samples come back within one 16-bit step; -1.0, the largest magnitude, returns exactly.
    EXPECT_NEAR(tb->samples[0], 0.5f, 1.0f / 32767.0f);
    EXPECT_EQ(tb->samples[1], -1.0f);
    EXPECT_EQ(tb->samples[2], 0.0f); // NaN: code 0

    // All-zero samples: scale 0, codes 0.
    kvox_container_set(full.get(), kvox_frame_trs, kvox_trs_new(nullptr, 4, 44100.0f),
                       kvox_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy));
    auto zl = vs::encode_kvox_frame(full.get());
    const auto& zb = bytes_at(*zl, 9);
    // Four samples make 16 + 8 = 24 bytes, and the last 12 of them are all zero.
    EXPECT_EQ(std::vector<uint8_t>(zb.begin() + 12, zb.end()), std::vector<uint8_t>(12, 0));

    // No f0 or no noise model: no field list.
    container_ptr empty(kvox_container_new(3));
    // A container of three keys with no f0 or noise model gives no field list.
    EXPECT_FALSE(vs::encode_kvox_frame(empty.get()));
}

TEST(VocstructFrames, MalformedFieldListsFailAndReleaseEverything) {
    auto voiced = frame_with(200.0f, {2});
    // Each case spoils its own copy of this valid list, taken from a voiced frame with one channel
    // of two harmonics.
    const fr::field_list good = *vs::encode_kvox_frame(voiced.get());
    struct Case {
        const char* what;
        std::function<void(fr::field_list&)> spoil;
        bool decodes;
    };
    auto bytes = [](std::vector<uint8_t> b) {
        // The field's count matches the payload it is given.
        auto f = std::make_unique<fr::byte_field>(static_cast<uint32_t>(b.size()));
        f->data = std::move(b);
        return f;
    };
    const std::vector<Case> cases{
        {"envelope bytes end in a record",
         [&](fr::field_list& l) {
             // Four bytes stop partway through a channel record.
             l.places[8] = bytes({2, 0, 0, 0x80});
         },
         false},
        {"spare bytes after the last channel",
         [&](fr::field_list& l) {
             // A trailing byte with the count raised to match is ignored, so this list still
             // decodes.
             auto& b = dynamic_cast<fr::byte_field&>(*l.places[8]);
             b.data.push_back(9);
             ++b.count;
         },
         true},
        {"envelopes as a float vector",
         [](fr::field_list& l) { l.places[8] = std::make_unique<fr::float_field>(3); }, false},
        {"no f0", [](fr::field_list& l) { l.places[3].reset(); }, false},
        {"no rd", [](fr::field_list& l) { l.places[4].reset(); }, false},
        {"no PSD", [](fr::field_list& l) { l.places[6].reset(); }, false},
        {"f0 a vector",
         [](fr::field_list& l) { l.places[3] = std::make_unique<fr::float_field>(1); }, false},
        {"count beyond the data",
         [](fr::field_list& l) { dynamic_cast<fr::float_field&>(*l.places[6]).count = 1000; },
         false},
        {"nine places", [](fr::field_list& l) { l.places.pop_back(); }, false},
        {"waveform under 16 bytes",
         [&](fr::field_list& l) { l.places[9] = bytes(std::vector<uint8_t>(15, 0)); }, false},
        {"negative sample count",
         [&](fr::field_list& l) {
             std::vector<uint8_t> b(16, 0);
             // Setting the top byte to 0x80 makes the sample count in the first four bytes
             // negative.
             b[3] = 0x80;
             l.places[9] = bytes(b);
         },
         false},
        {"fewer samples than counted",
         [&](fr::field_list& l) {
             std::vector<uint8_t> b(19, 0);
             // A count of 2 needs 16 + 2·2 = 20 bytes, one more than the 19 given.
             b[0] = 2;
             l.places[9] = bytes(b);
         },
         false},
    };
    // Every case but the trailing byte must fail: place 8 of the wrong type, an empty place 3, 4
    // or 6, a vector at place 3, a count of 1000 beyond the data, nine places, or a waveform
    // shorter than its header.
    for (const Case& c : cases) {
        fr::field_list l = good;
        c.spoil(l);
        container_ptr r(vs::decode_kvox_frame(l));
        // Success shows only as a non-null container, which container_ptr frees either way.
        EXPECT_EQ(r != nullptr, c.decodes) << c.what;
    }
    // One channel of values with four envelope bytes fails.
    auto one = frame_with(200.0f, {0});
    fr::field_list l = *vs::encode_kvox_frame(one.get());
    // Four bytes are one short of the five that a channel with no harmonics took in the encoding
    // cases.
    l.places[8] = bytes({0, 0, 0, 0});
    EXPECT_EQ(container_ptr(vs::decode_kvox_frame(l)), nullptr);
}

TEST(VocstructFrames, TablesInAContainerAndTheirHop) {
    // A 1 MiB in-memory archive keeps the test off the file system.
    nofs::archive archive(std::make_unique<nofs::memstream>(1 << 20), true);
    auto conf = conf_of(16, 3);
    auto layout = vs::frame_field_layout(conf.get());
    // A three-byte header yields no hop, and a missing table yields none either.
    ASSERT_TRUE(archive.write_frame_table("three", *layout, std::string(3, 'x')));
    EXPECT_FALSE(vs::read_frame_hop(archive, "three").found);
    EXPECT_FALSE(vs::read_frame_hop(archive, "missing").found);
    std::string eight(8, '\0');
    const float h = 0.00625f;
    // The first four bytes of the eight-byte header hold the float hop, which read_frame_hop
    // returns exactly.
    std::memcpy(eight.data(), &h, 4);
    ASSERT_TRUE(archive.write_frame_table("eight", *layout, eight));
    const vs::frame_hop hop = vs::read_frame_hop(archive, "eight");
    EXPECT_TRUE(hop.found);
    EXPECT_EQ(hop.hop, h);

    // 300 frames through the codec and back, within its steps.
    std::vector<container_ptr> frames;
    std::vector<const kvox_container*> raw;
    for (int i = 0; i < 300; ++i) {
        // Every fifth frame has f0 0 and so is unvoiced; the rest have f0 100 + i, and all have
        // three channels of five harmonics and 16 PSD bins.
        auto f = frame_with(i % 5 == 0 ? 0.0f : 100.0f + static_cast<float>(i), {5, 5, 5}, 16);
        // rd rises from 0.5 to 3.49 across the frames, inside the 0 .. 5 range.
        kvox_container_set_float(f.get(), kvox_frame_rd, 0.5f + static_cast<float>(i) / 100.0f);
        kvox_container_set_array(f.get(), kvox_frame_vsphse,
                                 array_of({0.1f * static_cast<float>(i % 60) - 3.0f, 1.0f}));
        for (int b = 0; b < 16; ++b)
            nm_of(f.get())->psd[b] = -30.0f - static_cast<float>((b * 7 + i) % 40);
        // The encoder takes raw pointers while frames keeps ownership.
        raw.push_back(f.get());
        frames.push_back(std::move(f));
    }
    ASSERT_TRUE(vs::write_frame_table(archive, "block", conf.get(), raw, 0.005f));
    EXPECT_EQ(vs::read_frame_hop(archive, "block").hop, 0.005f);
    // Start 0 and count -1 read every frame of the table.
    const auto lists = archive.read_frames("block", 0, -1);
    ASSERT_EQ(lists.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        container_ptr c(vs::decode_kvox_frame(lists[static_cast<size_t>(i)]));
        ASSERT_NE(c, nullptr) << i;
        const kvox_container* src = frames[static_cast<size_t>(i)].get();
        auto f = [](const kvox_container* x, int32_t key) {
            return kvox_scalar_float(kvox_container_get(x, key));
        };
        // The allowed f0 error is one 16-bit step over 0 .. 1200.
        EXPECT_NEAR(f(c.get(), kvox_frame_f0), f(src, kvox_frame_f0), 1200.0 / 65535.0) << i;
        // rd is compared after clamping to 5, allowing one 16-bit step of 0 .. 5.
        EXPECT_NEAR(f(c.get(), kvox_frame_rd), std::min(f(src, kvox_frame_rd), 5.0f), 5.0 / 65535.0)
            << i;
        const kvox_nm* a = nm_of(c.get());
        const kvox_nm* b = nm_of(src);
        ASSERT_EQ(a->npsd, 16);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(a->psd[k], b->psd[k], 40.0f / 255.0f * 1.5f) << i << " " << k;
        // Channel 2 keeps five harmonics on voiced frames and none on unvoiced ones.
        EXPECT_EQ(a->envelopes[2]->count, b->nchannel == 3 && f(src, kvox_frame_f0) > 0.0f ? 5 : 0)
            << i;
    }
    // A frame the encoder cannot take fails the whole table.
    container_ptr empty(kvox_container_new(3));
    raw.push_back(empty.get());
    // One frame without f0 or noise model fails the whole write.
    EXPECT_FALSE(vs::write_frame_table(archive, "bad", conf.get(), raw, 0.005f));
    // frame_count -1 shows no table named "bad" was left behind.
    EXPECT_EQ(archive.frame_count("bad"), -1);
}
