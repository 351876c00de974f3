#include "speech/kvox_pulse.h"
#include "speech/kvox_stream.h"

#include "kvox_stream_internal.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;
using stream_ptr = std::unique_ptr<kvox_stream, decltype(&kvox_stream_free)>;
using options_ptr = std::unique_ptr<kvox_stream_options, decltype(&kvox_stream_options_free)>;

uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

float* array_of(const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        a[i] = v[i];
    return a;
}

// The front end's configuration at 44.1 kHz.
container_ptr front_end_conf(std::vector<float> chanfreq = {2000.0f, 4000.0f, 8000.0f}) {
    kvox_conf_options* o = kvox_conf_options_new();
    o->maxnhar = 120;
    o->maxnhare = 5;
    o->npsd = 128;
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nspec, 1025);
    kvox_container_set_array(conf.get(), kvox_conf_chanfreq, array_of(chanfreq));
    return conf;
}

options_ptr stream_options(int source_filter, float rate = 44100.0f) {
    options_ptr o(kvox_stream_options_new(rate), &kvox_stream_options_free);
    o->source_filter = source_filter;
    return o;
}

// Deterministic band noise: a ramp, so that table fades can be checked.
float* ramp_noise(int32_t count, float, float) {
    float* j = static_cast<float*>(std::malloc(static_cast<size_t>(count) * sizeof(float)));
    for (int32_t i = 0; i < count; ++i)
        j[i] = std::sin(0.001f * static_cast<float>(i)) + 0.5f;
    return j;
}

stream_ptr make_stream(int source_filter = 0, int capacity = 32768,
                       const kvox_container* conf = nullptr, float rate = 44100.0f) {
    container_ptr own = front_end_conf();
    const options_ptr o = stream_options(source_filter, rate);
    stream_ptr s(kvox_stream_new_with_noise(o.get(), conf ? conf : own.get(), capacity, ramp_noise),
                 &kvox_stream_free);
    if (s) kvox_stream_set_locking(s.get(), 0);
    return s;
}

container_ptr voiced_frame(float f0, int nhar = 40, bool source_filter = false) {
    container_ptr frame(kvox_frame_new(nhar, 4, 5, 128));
    kvox_container_set_float(frame.get(), kvox_frame_f0, f0);
    auto* hm = static_cast<kvox_hm*>(kvox_container_get(frame.get(), kvox_frame_hm));
    for (int k = 0; k < nhar; ++k) {
        hm->amplitudes[k] = 0.1f / static_cast<float>(k + 1);
        hm->phases[k] = 0.3f * static_cast<float>(k);
    }
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame.get(), kvox_frame_nm));
    for (int c = 0; c < 4; ++c)
        nm->channel_levels[c] = 0.01f;
    for (int i = 0; i < 128; ++i)
        nm->psd[i] = -40.0f;
    if (source_filter) {
        kvox_container_remove(frame.get(), kvox_frame_hm);
        kvox_container_set_float(frame.get(), kvox_frame_rd, 1.0f);
        kvox_container_set_array(frame.get(), kvox_frame_vtmagn,
                                 array_of(std::vector<float>(1025, 0.0f)));
        kvox_container_set_array(frame.get(), kvox_frame_vsphse,
                                 array_of(std::vector<float>(nhar, 0.0f)));
    }
    return frame;
}

std::vector<float> ring_range(const kvox_ring* r, int from, int count) {
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = r->data[kvox_ring_slot(r->pos, from + i, r->length)];
    return v;
}

void drain(kvox_stream* s) {
    float h, a;
    while (kvox_stream_read_marks(s, &h, &a)) {
    }
}

} // namespace

// ---- creation, timing and reading -------------------------------------------------

TEST(KvoxStream, CreationGeometry) {
    stream_ptr s = make_stream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nnoise, 44100);
    EXPECT_EQ(s->nring, 8820);
    EXPECT_EQ(s->fft_size, 1024);
    EXPECT_EQ(s->nhop, 220);
    EXPECT_EQ(s->harmonic_offset, -952);
    EXPECT_EQ(kvox_stream_delay(s.get()), 732);
    EXPECT_EQ(kvox_stream_available(s.get()), 0);
    EXPECT_EQ(s->pulse_pos, -1.0f);
    // Envelope rings: the floor everywhere but the slot at pos.
    const kvox_ring* env = s->channel_envelopes[2];
    EXPECT_EQ(env->data[env->pos], 0.0f);
    EXPECT_EQ(env->data[(env->pos + 1) % env->length], 1e-5f);
}

TEST(KvoxStream, CreationNeedsItsConfKeys) {
    struct missing_case {
        int key;
        int source_filter;
    };
    const missing_case cases[] = {
        {kvox_conf_nchannel, 0},  {kvox_conf_thop, 0}, {kvox_conf_chanfreq, 0},
        {kvox_conf_npsd, 0},      {kvox_conf_fnyq, 0}, {kvox_conf_nspec, 1},
        {kvox_conf_lipradius, 1}, {kvox_conf_fnyq, 1},
    };
    for (const missing_case& c : cases) {
        container_ptr conf = front_end_conf();
        kvox_container_remove(conf.get(), c.key);
        EXPECT_EQ(make_stream(c.source_filter, 32768, conf.get()), nullptr) << c.key;
    }
    container_ptr no_spec = front_end_conf();
    kvox_container_remove(no_spec.get(), kvox_conf_nspec);
    EXPECT_NE(make_stream(0, 32768, no_spec.get()), nullptr);

    container_ptr no_channels = front_end_conf();
    kvox_container_set_int(no_channels.get(), kvox_conf_nchannel, 0);
    EXPECT_EQ(make_stream(0, 32768, no_channels.get()), nullptr);
    container_ptr short_edges = front_end_conf({2000.0f});
    EXPECT_EQ(make_stream(0, 32768, short_edges.get()), nullptr);
    // Capacity below one hop would make a locked feed wait for ever.
    EXPECT_EQ(make_stream(0, 220), nullptr);
    EXPECT_NE(make_stream(0, 221), nullptr);
}

TEST(KvoxStream, HopSequenceAndLongRunAverage) {
    stream_ptr s = make_stream();
    const int cycle[] = {220, 221, 221, 221, 220, 220};
    std::vector<int> seen;
    long long total = 0;
    for (int i = 0; i < 6000; ++i) {
        kvox_stream_advance(s.get());
        if (i < 12) seen.push_back(s->nhop);
        total += s->nhop;
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(seen[i], cycle[i % 6]) << i;
    EXPECT_NEAR(static_cast<double>(total), 220.5 * 6000, 1.0);
}

TEST(KvoxStream, NoiseTables) {
    // The injected source makes J known: check the loop fade.
    stream_ptr s = make_stream();
    std::unique_ptr<float, decltype(&std::free)> j(ramp_noise(44100, 0, 0), &std::free);
    const float* table = s->noise_tables[1];
    EXPECT_EQ(table[0], j.get()[0]);
    EXPECT_NEAR(table[16], (j.get()[16] + j.get()[44100 - 16]) / std::sqrt(2.0f), 1e-6f);
    for (int l = 32; l < 44100; l += 97)
        ASSERT_EQ(bits(table[l]), bits(j.get()[l])) << l;

    // Channels whose lower edge is at or above Nyquist stay silent.
    container_ptr high = front_end_conf({2000.0f, 30000.0f, 40000.0f});
    stream_ptr h = make_stream(0, 32768, high.get());
    for (int c = 0; c < 4; ++c) {
        double energy = 0.0;
        for (int i = 0; i < 44100; ++i)
            energy += std::fabs(h->noise_tables[c][i]);
        if (c < 2)
            EXPECT_GT(energy, 0.0) << c;
        else
            EXPECT_EQ(energy, 0.0) << c;
    }
}

TEST(KvoxStream, ReadingAnEmptyStream) {
    stream_ptr s = make_stream();
    float out = 7.0f, h = 8.0f, a = 9.0f;
    EXPECT_EQ(kvox_stream_read_sample(s.get(), &out), 0);
    EXPECT_EQ(kvox_stream_read_marks(s.get(), &h, &a), 0);
    EXPECT_EQ(out, 7.0f);
    EXPECT_EQ(h, 8.0f);
    EXPECT_EQ(a, 9.0f);
    kvox_stream_free(nullptr);
}

TEST(KvoxStream, SampleIsTheSumOfItsMarks) {
    stream_ptr one = make_stream();
    stream_ptr two = make_stream();
    for (int f = 0; f < 20; ++f) {
        container_ptr a = voiced_frame(200.0f);
        container_ptr b = voiced_frame(200.0f);
        kvox_stream_feed(one.get(), a.get());
        kvox_stream_feed(two.get(), b.get());
    }
    float sample, h, ap;
    int n = 0;
    bool any_noise = false;
    while (kvox_stream_read_sample(one.get(), &sample)) {
        ASSERT_EQ(kvox_stream_read_marks(two.get(), &h, &ap), 1);
        ASSERT_EQ(bits(sample), bits(h + ap)) << n;
        any_noise = any_noise || ap != 0.0f;
        ++n;
    }
    EXPECT_GT(n, 4000);
    EXPECT_TRUE(any_noise);
}

// ---- feed ---------------------------------------------------------------------------------

TEST(KvoxStream, FeedsEmitTheNextHop) {
    stream_ptr s = make_stream();
    const int expected[] = {221, 221, 221, 220, 220, 220, 221, 221, 221, 220};
    int before = 0;
    for (int count : expected) {
        container_ptr f = voiced_frame(150.0f);
        kvox_stream_feed(s.get(), f.get());
        EXPECT_EQ(kvox_stream_available(s.get()) - before, count);
        before = kvox_stream_available(s.get());
    }
}

TEST(KvoxStream, KeptNoiseModelTakesTheOffsets) {
    struct offset_case {
        float offset;
        float shift; // expected change of the kept PSD, dB
        int length;  // of the offset array
    };
    const offset_case cases[] = {
        {1.6286043021819259f, 0.0f, 128}, {0.0f, -1.6286043f, 128}, {10.0f, 8.371396f, 64}};
    for (const offset_case& c : cases) {
        stream_ptr s = make_stream();
        container_ptr f = voiced_frame(150.0f);
        kvox_container_set_array(f.get(), kvox_frame_psd_offset,
                                 array_of(std::vector<float>(c.length, c.offset)));
        kvox_stream_feed(s.get(), f.get());
        ASSERT_NE(s->last_nm, nullptr);
        for (int i = 0; i < 128; ++i) {
            const float expected = i < c.length ? -40.0f + c.shift : -40.0f;
            EXPECT_NEAR(s->last_nm->psd[i], expected, 1e-5f) << c.offset << " " << i;
        }
        // The frame's own model is left alone.
        auto* nm = static_cast<kvox_nm*>(kvox_container_get(f.get(), kvox_frame_nm));
        EXPECT_EQ(nm->psd[0], -40.0f);
    }
}

TEST(KvoxStream, SegmentStartsInTheNextFeed) {
    stream_ptr s = make_stream();
    container_ptr with = voiced_frame(150.0f);
    std::vector<float> samples(3000, 0.25f);
    kvox_container_set(with.get(), kvox_frame_trs, kvox_trs_new(samples.data(), 3000, 44100.0f),
                       kvox_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy));
    kvox_stream_feed(s.get(), with.get());
    EXPECT_EQ(kvox_container_get(s->segments, 0), nullptr);
    container_ptr next = voiced_frame(150.0f);
    kvox_stream_feed(s.get(), next.get());
    ASSERT_NE(kvox_container_get(s->segments, 0), nullptr);
    EXPECT_EQ(s->last_trs, nullptr);
}

TEST(KvoxStream, LockedFeedWaitsForTheReader) {
    const int capacity = 1000;
    stream_ptr s = make_stream(0, capacity);
    kvox_stream_set_locking(s.get(), 1);
    for (int f = 0; f < 4; ++f) { // 884 samples: the next feed has no room
        container_ptr frame = voiced_frame(150.0f);
        kvox_stream_feed(s.get(), frame.get());
    }
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        container_ptr frame = voiced_frame(150.0f);
        kvox_stream_feed(s.get(), frame.get());
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    float v;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        kvox_stream_read_sample(s.get(), &v);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(done.load()) << "feed still blocked";
    feeder.join();
    EXPECT_LE(kvox_stream_available(s.get()), capacity);
}

TEST(KvoxStream, UnlockedFeedDropsTheOldestUnreadSamples) {
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds assert on an overrun";
#endif
    const int capacity = 1000;
    stream_ptr s = make_stream(0, capacity);
    long long emitted = 0;
    for (int f = 0; f < 12; ++f) {
        container_ptr frame = voiced_frame(150.0f);
        kvox_stream_feed(s.get(), frame.get());
        emitted += s->nhop_next;
        ASSERT_LE(kvox_stream_available(s.get()), capacity);
    }
    EXPECT_EQ(kvox_stream_available(s.get()), capacity);
    EXPECT_EQ(kvox_stream_overruns(s.get()), emitted - capacity);
    // The front end's pace (read everything each frame) never overruns.
    stream_ptr paced = make_stream(0, 32768);
    for (int f = 0; f < 50; ++f) {
        container_ptr frame = voiced_frame(150.0f);
        kvox_stream_feed(paced.get(), frame.get());
        drain(paced.get());
    }
    EXPECT_EQ(kvox_stream_overruns(paced.get()), 0);
}
