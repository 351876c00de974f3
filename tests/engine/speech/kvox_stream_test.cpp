/*
 * Tests the kvox stream: how it is created, its hop timing, how samples are read and fed, its
 * harmonic and noise layers, its segment output stage, and a full voiced run. The helpers in the
 * anonymous namespaces build a 44.1 kHz configuration, stream options, frames with known harmonic
 * and noise models, and streams that use a deterministic noise source with locking off. Many tests
 * call kvox_stream_advance and then one layer directly, reading the internal fields from
 * kvox_stream_internal.h. This lets a test compare ring slots before and after a single step.
 */
#include "speech/kvox_noise.h"
#include "speech/kvox_phase.h"
#include "speech/kvox_pulse.h"
#include "speech/kvox_stream.h"

#include "kvox_stream_internal.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Frees containers through kvox_container_free, so that container_ptr can own both configurations
// and frames.
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;
using stream_ptr = std::unique_ptr<kvox_stream, decltype(&kvox_stream_free)>;
using options_ptr = std::unique_ptr<kvox_stream_options, decltype(&kvox_stream_options_free)>;

uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Copies the vector into an array from kvox_array_new; every caller passes the result straight to
// kvox_container_set_array.
float* array_of(const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

// The front end's configuration at 44.1 kHz.
container_ptr front_end_conf(std::vector<float> chanfreq = {2000.0f, 4000.0f, 8000.0f}) {
    // The maxnhar, maxnhare and npsd values must cover the frames that voiced_frame builds, whose
    // noise model has 128 PSD bins.
    kvox_conf_options* o = kvox_conf_options_new();
    o->maxnhar = 120;
    o->maxnhare = 5;
    o->npsd = 128;
    // The second argument is 22050, half of 44100; PowerIsReferredTo44100Hz pairs fnyq 11025 with
    // a 22050 Hz stream in the same way.
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    // 1025 matches the vtmagn length in source-filter frames;
    // FrameTheRebuildCannotUseAddsNoHarmonics shows that a shorter vtmagn makes the rebuild fail.
    kvox_container_set_int(conf.get(), kvox_conf_nspec, 1025);
    kvox_container_set_array(conf.get(), kvox_conf_chanfreq, array_of(chanfreq));
    return conf;
}

// Returns options for the given rate, with source_filter chosen per test: 0 for frames that carry
// hm, 1 for frames that are rebuilt from rd, vtmagn and vsphse.
options_ptr stream_options(int source_filter, float rate = 44100.0f) {
    options_ptr o(kvox_stream_options_new(rate), &kvox_stream_options_free);
    o->source_filter = source_filter;
    return o;
}

// Deterministic band noise: a ramp, so that table fades can be checked.
float* ramp_noise(int32_t count, float, float) {
    // Ignores both band arguments, so every channel gets the same sin-plus-offset values and a
    // test can recompute J itself. The caller frees the result with std::free.
    float* j = static_cast<float*>(std::malloc(static_cast<size_t>(count) * sizeof(float)));
    for (int32_t i = 0; i < count; ++i) j[i] = std::sin(0.001f * static_cast<float>(i)) + 0.5f;
    return j;
}

// Returns null when the stream rejects the configuration. The default conf, own, is destroyed when
// this returns, so tests that keep using the stream rely on it holding nothing that points into
// that conf. Locking is switched off so that single-threaded tests can feed past capacity without
// blocking.
stream_ptr make_stream(int source_filter = 0, int capacity = 32768,
                       const kvox_container* conf = nullptr, float rate = 44100.0f,
                       kvox_band_noise_fn noise = ramp_noise) {
    container_ptr own = front_end_conf();
    const options_ptr o = stream_options(source_filter, rate);
    stream_ptr s(kvox_stream_new_with_noise(o.get(), conf ? conf : own.get(), capacity, noise),
                 &kvox_stream_free);
    if (s) kvox_stream_set_locking(s.get(), 0);
    return s;
}

// A frame with f0 0 serves as unvoiced. In source-filter mode the hm model is removed and rd,
// vtmagn (1025 zeros) and vsphse (nhar zeros) are added, and the harmonic layer rebuilds hm from
// them.
container_ptr voiced_frame(float f0, int nhar = 40, bool source_filter = false) {
    container_ptr frame(kvox_frame_new(nhar, 4, 5, 128));
    kvox_container_set_float(frame.get(), kvox_frame_f0, f0);
    auto* hm = static_cast<kvox_hm*>(kvox_container_get(frame.get(), kvox_frame_hm));
    for (int k = 0; k < nhar; ++k) {
        hm->amplitudes[k] = 0.1f / static_cast<float>(k + 1);
        hm->phases[k] = 0.3f * static_cast<float>(k);
    }
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame.get(), kvox_frame_nm));
    for (int c = 0; c < 4; ++c) nm->channel_levels[c] = 0.01f;
    for (int i = 0; i < 128; ++i) nm->psd[i] = -40.0f;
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

// kvox_ring_slot maps an offset from r->pos to an index; tests pass negative offsets such as -2N
// to reach slots before pos.
std::vector<float> ring_range(const kvox_ring* r, int from, int count) {
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i) v[i] = r->data[kvox_ring_slot(r->pos, from + i, r->length)];
    return v;
}

// Discards marks until a read returns 0, which keeps the available count at no more than one hop.
void drain(kvox_stream* s) {
    float h, a;
    while (kvox_stream_read_marks(s, &h, &a)) {
    }
}

} // namespace

// ---- creation, timing and reading -------------------------------------------------

TEST(KvoxStream, CreationGeometry) {
    // These are geometry values for the 44.1 kHz front-end configuration; nnoise equals the rate,
    // so each noise table holds 44100 samples.
    stream_ptr s = make_stream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nnoise, 44100);
    EXPECT_EQ(s->nring, 8820);
    EXPECT_EQ(s->fft_size, 1024);
    EXPECT_EQ(s->nhop, 220);
    EXPECT_EQ(s->harmonic_offset, -952);
    EXPECT_EQ(kvox_stream_delay(s.get()), 732);
    EXPECT_EQ(kvox_stream_available(s.get()), 0);
    // Stays negative until a source-filter frame places a pulse, after which
    // SourceFilterFrameIsRebuiltAndPlacesItsGlottalInstant expects a value from 0 up to one pitch
    // period.
    EXPECT_EQ(s->pulse_pos, -1.0f);
    // Envelope rings: the floor everywhere but the slot at pos.
    const kvox_ring* env = s->channel_envelopes[2];
    // At creation the slot at pos holds 0, and its neighbour holds the 1e-5 floor.
    EXPECT_EQ(env->data[env->pos], 0.0f);
    EXPECT_EQ(env->data[(env->pos + 1) % env->length], 1e-5f);
}

// Each case removes one key and expects creation to fail. nspec and lipradius are only required
// when source_filter is 1, and fnyq is required in both modes.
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
    // A stream without source filtering does not need nspec.
    container_ptr no_spec = front_end_conf();
    kvox_container_remove(no_spec.get(), kvox_conf_nspec);
    EXPECT_NE(make_stream(0, 32768, no_spec.get()), nullptr);

    // Zero channels fail, and so does a single channel edge.
    container_ptr no_channels = front_end_conf();
    kvox_container_set_int(no_channels.get(), kvox_conf_nchannel, 0);
    EXPECT_EQ(make_stream(0, 32768, no_channels.get()), nullptr);
    container_ptr short_edges = front_end_conf({2000.0f});
    EXPECT_EQ(make_stream(0, 32768, short_edges.get()), nullptr);
    // Capacity below one hop would make a locked feed wait for ever.
    EXPECT_EQ(make_stream(0, 220), nullptr);
    EXPECT_NE(make_stream(0, 221), nullptr);
}

// After each advance, nhop follows a cycle of six hops. 220+221+221+221+220+220 = 1323 samples per
// cycle, a mean of 220.5, so 6000 hops must total 1,323,000 to within one sample.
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
    for (int i = 0; i < 12; ++i) EXPECT_EQ(seen[i], cycle[i % 6]) << i;
    EXPECT_NEAR(static_cast<double>(total), 220.5 * 6000, 1.0);
}

TEST(KvoxStream, NoiseTables) {
    // The injected source makes J known: check the loop fade.
    stream_ptr s = make_stream();
    // ramp_noise is deterministic, so calling it again gives the J the stream was built from.
    std::unique_ptr<float, decltype(&std::free)> j(ramp_noise(44100, 0, 0), &std::free);
    const float* table = s->noise_tables[1];
    // The first 32 samples are crossfaded with the end of J so that the table loops without a
    // step: slot 16 is (J[16] + J[44084]) / sqrt(2). Slot 0 is exactly J[0], and from slot 32 on
    // the table equals J bit for bit; the loop below samples every 97th slot.
    EXPECT_EQ(table[0], j.get()[0]);
    EXPECT_NEAR(table[16], (j.get()[16] + j.get()[44100 - 16]) / std::sqrt(2.0f), 1e-6f);
    for (int l = 32; l < 44100; l += 97) ASSERT_EQ(bits(table[l]), bits(j.get()[l])) << l;

    // Channels whose lower edge is at or above Nyquist stay silent.
    container_ptr high = front_end_conf({2000.0f, 30000.0f, 40000.0f});
    stream_ptr h = make_stream(0, 32768, high.get());
    for (int c = 0; c < 4; ++c) {
        double energy = 0.0;
        for (int i = 0; i < 44100; ++i) energy += std::fabs(h->noise_tables[c][i]);
        if (c < 2)
            EXPECT_GT(energy, 0.0) << c;
        else
            EXPECT_EQ(energy, 0.0) << c;
    }
}

// A read from an empty stream returns 0 and leaves its outputs as they were; freeing null is
// accepted.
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

// The two streams are built and fed the same way, and their noise is deterministic. So each sample
// read from one must equal, bit for bit, the sum of the harmonic and aperiodic marks read from the
// other.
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
    // 20 feeds at about 220.5 samples each give about 4410 samples.
    EXPECT_GT(n, 4000);
    EXPECT_TRUE(any_noise);
}

// ---- feed ---------------------------------------------------------------------------------

TEST(KvoxStream, FeedsEmitTheNextHop) {
    // A fresh stream emits 221 first, not 220: each feed emits the hop after the one its advance
    // lands on, so this is the creation cycle shifted by one.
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

// The table shows the kept PSD moving by offset minus 1.6286043 dB; for example an offset of 10
// gives 8.371396. Bins past the end of the offset array keep their -40 dB.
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
        // last_nm is the stream's own adjusted copy; the check after the loop shows the frame's
        // model still at -40 dB.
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

// A segment attached to a frame is held in last_trs through that feed and is started into segment
// key 0 by the next feed, which also clears last_trs.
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

// The four feeds leave under 1000 samples, but a fifth hop would take the count past capacity, so
// the feeder thread must block.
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
    // After 30 ms the feed must still be waiting; the reader then frees one sample every 200 µs
    // until the feed returns, and gives up after 10 s.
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
    // The unlocked overrun path is tested only in release builds.
    GTEST_SKIP() << "debug builds assert on an overrun";
#endif
    const int capacity = 1000;
    stream_ptr s = make_stream(0, capacity);
    long long emitted = 0;
    // Each feed's output is counted as nhop_next read after the feed. Twelve feeds emit well over
    // 1000 samples, so the count stays pinned at capacity and the overrun count equals the number
    // of samples dropped.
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

// ---- harmonic layer ------------------------------------------------------------------

namespace {

// Runs the harmonic layer of one frame on a stream that has just started a
// frame, and returns how every slot of the harmonic ring changed.
std::vector<float> harmonic_change(kvox_stream* s, kvox_container* frame) {
    // The whole ring is copied first so that the result is a per-slot difference indexed by raw
    // slot, not by offset from pos.
    const std::vector<float> before(s->harmonic_ring->data, s->harmonic_ring->data + s->nring);
    kvox_stream_harmonic_layer(s, frame);
    std::vector<float> d(s->nring);
    for (int i = 0; i < s->nring; ++i) d[i] = s->harmonic_ring->data[i] - before[i];
    return d;
}

// Offsets (from pos) of the slots that changed.
std::pair<int, int> changed_range(const kvox_stream* s, const std::vector<float>& d) {
    // If no slot changed, the result stays {1<<30, -(1<<30)}, and tests read a first value of
    // 1<<30 as "nothing added".
    int lo = 1 << 30, hi = -(1 << 30);
    // Offsets run from -nring+1 to 0 so that each slot is visited once, relative to the current
    // pos.
    for (int off = -s->nring + 1; off <= 0; ++off) {
        if (d[kvox_ring_slot(s->harmonic_ring->pos, off, s->nring)] != 0.0f) {
            lo = std::min(lo, off);
            hi = std::max(hi, off);
        }
    }
    return {lo, hi};
}

// Stores the value as an int box; SwitchStoredAsAnythingButAnIntBoxIsIgnored shows that other
// storage does not turn phase mode on.
void set_int_box(kvox_container* frame, int key, int value) {
    kvox_container_set_int(frame, key, value);
}

} // namespace

TEST(KvoxStreamHarmonic, FrameWiseBlockFollowsTheHarmonicSum) {
    stream_ptr s = make_stream(0);
    // Three advances leave time_carry non-zero, so the expected block must include its phase
    // shift.
    for (int i = 0; i < 3; ++i) kvox_stream_advance(s.get()); // a non-zero time_carry
    container_ptr frame = voiced_frame(200.0f, 40);
    const std::vector<float> d = harmonic_change(s.get(), frame.get());
    const int N = s->nhop;
    const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(frame.get(), kvox_frame_hm));
    const double f0 = 200.0, fs = 44100.0, tc = s->time_carry;
    ASSERT_NE(tc, 0.0);
    // Each harmonic k is a cosine at (k+1)·f0, centred so that i = N is time 0, with its phase
    // taken back by (k+1)·2π·f0·tc. The windowed sum fills the 2N slots at offsets -2N to -1.
    for (int i = 0; i < 2 * N; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 40; ++k)
            sum += hm->amplitudes[k] * std::cos(2.0 * M_PI * (k + 1) * f0 / fs * (i - N) +
                                                hm->phases[k] - (k + 1) * 2.0 * M_PI * f0 * tc);
        const float got = d[kvox_ring_slot(s->harmonic_ring->pos, -2 * N + i, s->nring)];
        ASSERT_NEAR(got, s->window[i] * sum, 2e-5) << i;
    }
    // The window is 0 at its first slot.
    EXPECT_EQ(changed_range(s.get(), d).first, -2 * N + 1);
}

// f0 0 leaves the harmonic ring alone. Instead, each channel envelope over the last 2N slots gains
// max(level, 1e-8) times the window, so a level of -1 or 0 adds 1e-8·window.
TEST(KvoxStreamHarmonic, UnvoicedFrameAddsTheChannelFloorOnly) {
    stream_ptr s = make_stream(0);
    kvox_stream_advance(s.get());
    container_ptr frame = voiced_frame(0.0f);
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame.get(), kvox_frame_nm));
    const float levels[] = {0.01f, -1.0f, 0.0f, 0.5f};
    for (int c = 0; c < 4; ++c) nm->channel_levels[c] = levels[c];
    std::vector<std::vector<float>> before(4);
    for (int c = 0; c < 4; ++c)
        before[c] = ring_range(s->channel_envelopes[c], -2 * s->nhop, 2 * s->nhop);
    const std::vector<float> d = harmonic_change(s.get(), frame.get());
    EXPECT_EQ(changed_range(s.get(), d).first, 1 << 30);
    for (int c = 0; c < 4; ++c) {
        const std::vector<float> after =
            ring_range(s->channel_envelopes[c], -2 * s->nhop, 2 * s->nhop);
        for (int i = 0; i < 2 * s->nhop; ++i) {
            const float expected =
                static_cast<float>(std::max<double>(levels[c], 1e-8) * s->window[i]);
            ASSERT_NEAR(after[i] - before[c][i], expected, 1e-7f + 1e-6f * expected)
                << c << " " << i;
        }
    }
}

// At 10 Hz, 1100 harmonics must give the same bits as 1024, so harmonics beyond 1024 contribute
// nothing.
TEST(KvoxStreamHarmonic, HarmonicsBeyondTheFftSizeAreDropped) {
    stream_ptr a = make_stream(0);
    stream_ptr b = make_stream(0);
    kvox_stream_advance(a.get());
    kvox_stream_advance(b.get());
    container_ptr many = voiced_frame(10.0f, 1100);
    container_ptr capped = voiced_frame(10.0f, 1024);
    const std::vector<float> da = harmonic_change(a.get(), many.get());
    const std::vector<float> db = harmonic_change(b.get(), capped.get());
    for (int i = 0; i < a->nring; ++i) ASSERT_EQ(bits(da[i]), bits(db[i])) << i;
}

// Two runs differ only by 2π in vsphse[0]; their pulse positions must agree to within 1e-3. Each
// position must lie in [0, 245), where 44100/180 is one 180 Hz period in samples.
TEST(KvoxStreamHarmonic, SourceFilterFrameIsRebuiltAndPlacesItsGlottalInstant) {
    float pulse_pos[2];
    for (int v = 0; v < 2; ++v) {
        stream_ptr s = make_stream(1);
        kvox_stream_advance(s.get());
        container_ptr frame = voiced_frame(180.0f, 40, true);
        auto* vs = static_cast<float*>(kvox_container_get(frame.get(), kvox_frame_vsphse));
        vs[0] = v == 0 ? 0.7f : 0.7f + 6.2831853f;
        const std::vector<float> d = harmonic_change(s.get(), frame.get());
        EXPECT_NE(kvox_container_get(frame.get(), kvox_frame_hm), nullptr);
        const auto range = changed_range(s.get(), d);
        EXPECT_EQ(range.first, -2 * s->nhop + 1);
        EXPECT_LE(range.second, -1);
        EXPECT_GE(s->pulse_pos, 0.0f);
        EXPECT_LT(s->pulse_pos, 44100.0f / 180.0f);
        pulse_pos[v] = s->pulse_pos;
    }
    EXPECT_NEAR(pulse_pos[0], pulse_pos[1], 1e-3f);
}

// With this pulse control the frame-wise block is left out entirely, so no harmonic slot changes.
TEST(KvoxStreamHarmonic, ZeroWeightSwitchesTheFrameWisePathOff) {
    stream_ptr s = make_stream(1);
    kvox_stream_advance(s.get());
    container_ptr frame = voiced_frame(180.0f, 40, true);
    const kvox_pulse_control none{nullptr, 300.0f, 6.0f, 0.0f, nullptr};
    kvox_frame_set_pulse_control(frame.get(), &none);
    const std::vector<float> d = harmonic_change(s.get(), frame.get());
    EXPECT_EQ(changed_range(s.get(), d).first, 1 << 30);
}

// The switch is a float array whose bits are those of int 1, yet phase mode stays off.
TEST(KvoxStreamHarmonic, SwitchStoredAsAnythingButAnIntBoxIsIgnored) {
    stream_ptr s = make_stream(1);
    kvox_stream_advance(s.get());
    container_ptr frame = voiced_frame(180.0f, 40, true);
    kvox_container_set(frame.get(), kvox_frame_synth_switch, kvox_array_new(1), kvox_array_free,
                       static_cast<kvox_copy_fn>(kvox_array_copy));
    static_cast<float*>(kvox_container_get(frame.get(), kvox_frame_synth_switch))[0] =
        std::bit_cast<float>(1);
    kvox_stream_harmonic_layer(s.get(), frame.get());
    EXPECT_EQ(s->phase_mode_active, 0);
}

// The first frame sets the switch: phase mode opens with its start at -N. One unweighted
// frame-wise block begins at -2N+1, and the pulse ring's pending or settled slots become non-zero.
TEST(KvoxStreamHarmonic, PulseRunOpensAndCloses) {
    stream_ptr s = make_stream(1);
    // Opening: one unweighted block, the run starts at -N, nothing moves to
    // the harmonic ring from the pulse ring yet.
    kvox_stream_advance(s.get());
    const int n1 = s->nhop;
    container_ptr first = voiced_frame(180.0f, 40, true);
    set_int_box(first.get(), kvox_frame_synth_switch, 1);
    const std::vector<float> d1 = harmonic_change(s.get(), first.get());
    EXPECT_EQ(s->phase_mode_active, 1);
    EXPECT_EQ(s->phase_mode_start, -n1);
    EXPECT_EQ(changed_range(s.get(), d1).first, -2 * n1 + 1);
    double pulses = 0.0;
    for (int i = 0; i < s->nring; ++i)
        pulses += std::fabs(s->pulse_ring->pending[i]) + std::fabs(s->pulse_ring->settled[i]);
    EXPECT_GT(pulses, 0.0);

    // Closing on a voiced frame without the switch (and without a
    // frame-wise block): only the closing transfer, -N - start slots from
    // the run's start, reaches the harmonic ring.
    kvox_stream_advance(s.get());
    const int n2 = s->nhop;
    // The start is read after the second advance. The second frame has no switch and an all-zero
    // control, so its changes must lie in [start, -n2), the span the closing transfer covers.
    const int start = s->phase_mode_start;
    container_ptr second = voiced_frame(180.0f, 40, true);
    const kvox_pulse_control none{nullptr, 0.0f, 0.0f, 0.0f, nullptr};
    kvox_frame_set_pulse_control(second.get(), &none);
    const std::vector<float> d2 = harmonic_change(s.get(), second.get());
    EXPECT_EQ(s->phase_mode_active, 0);
    const auto range = changed_range(s.get(), d2);
    ASSERT_LT(range.first, 1 << 30);
    EXPECT_GE(range.first, start);
    EXPECT_LT(range.second, start + (-n2 - start));
}

// At 20 Hz a period is 2205 samples, many hops long. Every third frame lacks the switch, which
// closes a run and lets the next frame open a new one; each harmonic mark must stay finite.
TEST(KvoxStreamHarmonic, LowPitchPulsesStayInsideTheRings) {
    // Runs at 20 and 30 Hz, with one-frame runs between them; the address
    // sanitizer stage of the tests watches every ring access.
    for (float f0 : {20.0f, 30.0f, 26.0f}) {
        stream_ptr s = make_stream(1);
        for (int f = 0; f < 12; ++f) {
            container_ptr frame = voiced_frame(f0, 40, true);
            if (f % 3 != 2) set_int_box(frame.get(), kvox_frame_synth_switch, 1);
            kvox_stream_feed(s.get(), frame.get());
            float h, a;
            while (kvox_stream_read_marks(s.get(), &h, &a)) ASSERT_TRUE(std::isfinite(h)) << f0;
        }
    }
}

// With f0 NaN or infinite and the switch set, nothing is added and phase mode stays off.
TEST(KvoxStreamHarmonic, NonFiniteFrameIsUnvoicedForTheFeed) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float f0 : {std::numeric_limits<float>::quiet_NaN(), inf}) {
        stream_ptr s = make_stream(1);
        kvox_stream_advance(s.get());
        container_ptr frame = voiced_frame(f0, 40, true);
        set_int_box(frame.get(), kvox_frame_synth_switch, 1);
        const std::vector<float> d = harmonic_change(s.get(), frame.get());
        EXPECT_EQ(changed_range(s.get(), d).first, 1 << 30);
        EXPECT_EQ(s->phase_mode_active, 0);
    }
}

// ---- noise layer ----------------------------------------------------------------------

namespace {

// The block the noise layer adds for a kept model with the given PSD.
std::vector<float> noise_block(kvox_stream* s, const std::vector<float>* psd) {
    // Replaces the kept model with one holding the given PSD, or with none when psd is null. It
    // then returns how the last fft_size slots of the aperiodic ring changed, and restores them so
    // that several blocks can be taken from the same ring state.
    kvox_nm_free(s->last_nm);
    s->last_nm = nullptr;
    if (psd) {
        s->last_nm = kvox_nm_new(4, 5, 128);
        for (int i = 0; i < 128; ++i) s->last_nm->psd[i] = (*psd)[i];
    }
    const int L = s->fft_size;
    const std::vector<float> before = ring_range(s->aperiodic_ring, -L, L);
    kvox_stream_noise_layer(s);
    std::vector<float> after = ring_range(s->aperiodic_ring, -L, L);
    for (int i = 0; i < L; ++i) after[i] -= before[i];
    // Leave the ring as it was, so that blocks can be compared.
    for (int i = 0; i < L; ++i)
        s->aperiodic_ring->data[kvox_ring_slot(s->aperiodic_ring->pos, -L + i, s->nring)] =
            before[i];
    return after;
}

// Returns the largest absolute value, or 0 for an empty vector.
double peak(const std::vector<float>& v) {
    double m = 0.0;
    for (float x : v) m = std::max(m, std::fabs(static_cast<double>(x)));
    return m;
}

} // namespace

// No model, and a model at -120 dB in every bin, both add exact zeros. Raising a single bin to
// -100 dB is enough to add something.
TEST(KvoxStreamNoise, SilentModelsAddNothing) {
    stream_ptr s = make_stream();
    kvox_stream_advance(s.get());
    EXPECT_EQ(peak(noise_block(s.get(), nullptr)), 0.0);
    std::vector<float> psd(128, -120.0f);
    EXPECT_EQ(peak(noise_block(s.get(), &psd)), 0.0);
    psd[40] = -100.0f;
    EXPECT_GT(peak(noise_block(s.get(), &psd)), 0.0);
}

TEST(KvoxStreamNoise, BlockScalesWithTheModelNotTheExcitation) {
    // Real band noise: every bin of the excitation carries power.
    stream_ptr s = make_stream(0, 32768, nullptr, 44100.0f, kvox_band_noise_new);
    kvox_stream_advance(s.get());
    std::vector<float> psd(128), louder(128);
    for (int i = 0; i < 128; ++i) {
        psd[i] = -30.0f - 0.2f * static_cast<float>(i);
        louder[i] = psd[i] + 20.0f;
    }
    const std::vector<float> base = noise_block(s.get(), &psd);
    // +20 dB in every bin must scale the block by exactly 10, to within 1e-4 of the peak. The
    // block's first and last samples are exactly 0.
    const std::vector<float> ten = noise_block(s.get(), &louder);
    const double scale = peak(base);
    ASSERT_GT(scale, 0.0);
    for (size_t i = 0; i < base.size(); ++i) ASSERT_NEAR(ten[i], 10.0 * base[i], 1e-4 * scale) << i;
    EXPECT_EQ(base.front(), 0.0f);
    EXPECT_EQ(base.back(), 0.0f);

    // Doubling the excitation in the noise ring leaves the block nearly unchanged, so the gain
    // follows the model's level and not the excitation's power.
    for (int i = 0; i < s->nring; ++i) s->noise_ring->data[i] *= 2.0f;
    const std::vector<float> doubled = noise_block(s.get(), &psd);
    for (size_t i = 0; i < base.size(); ++i) ASSERT_NEAR(doubled[i], base[i], 1e-3 * scale) << i;
}

// ---- output stage ----------------------------------------------------------------------

namespace {

// Sample i holds 1 + step·i, so each mixed value shows which segment sample it came from; the
// caller sets start.
kvox_trs* centred_segment(int count, float rate, float value_step = 1.0f) {
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i) v[i] = 1.0f + value_step * static_cast<float>(i);
    return kvox_trs_new(v.data(), count, rate);
}

// Starts t (taken over) and mixes once over a region of constant x0.
std::vector<float> output_once(kvox_stream* s, kvox_trs* t, float x0) {
    // The stream takes over t as last_trs, and this function frees it after the output stage. The
    // first nhop_next slots of the region at -fft_size are set to x0, and those slots are returned
    // after mixing.
    kvox_trs_free(s->last_trs);
    s->last_trs = t;
    const int L = s->fft_size;
    for (int i = 0; i < s->nhop_next; ++i)
        s->aperiodic_ring->data[kvox_ring_slot(s->aperiodic_ring->pos, -L + i, s->nring)] = x0;
    kvox_stream_output_stage(s);
    kvox_trs_free(s->last_trs);
    s->last_trs = nullptr;
    return ring_range(s->aperiodic_ring, -L, s->nhop_next);
}

} // namespace

TEST(KvoxStreamOutput, SegmentRampAndReplacement) {
    stream_ptr s = make_stream();
    kvox_stream_advance(s.get());
    const float fs = 44100.0f;
    // Start at the region's first slot: u = 0.
    kvox_trs* t = centred_segment(1000, fs, 0.001f);
    // The stored start comes out 512 samples later than this start (see StartPositions), so
    // -512/fs puts u = 0 at the region's first slot.
    t->start = -512.0f / fs;
    const std::vector<float> x = output_once(s.get(), t, 3.0f);
    auto* g = static_cast<kvox_trs*>(kvox_container_get(s->segments, 0));
    ASSERT_NE(g, nullptr);
    // The fade-in lasts 64 samples: slot i mixes x0·(64-i)/64 with sample i·i/64. So slot 0 is x0
    // alone, slot 63 is mostly the segment, and from slot 64 on only the segment remains.
    EXPECT_EQ(x[0], 3.0f); // weight 0
    EXPECT_NEAR(x[63], 3.0f * (1.0f / 64.0f) + g->samples[63] * (63.0f / 64.0f), 1e-6f);
    for (int i = 64; i < s->nhop_next; ++i) EXPECT_EQ(bits(x[i]), bits(g->samples[i])) << i;

    // Skipping to the tail: sample 999 weighs 1/64.
    stream_ptr e = make_stream();
    kvox_stream_advance(e.get());
    kvox_trs* tail = centred_segment(1000, fs, 0.001f);
    // A start 900 samples earlier skips samples 0 to 899. Slot 30 is sample 930 at full weight,
    // with no fade-in, and slot 99 is sample 999, the last, which weighs 1/64 against x0's 63/64.
    tail->start = (-900.0f - 512.0f) / fs;
    const std::vector<float> y = output_once(e.get(), tail, 3.0f);
    const float s999 = 1.0f + 0.001f * 999.0f;
    EXPECT_NEAR(y[99], 3.0f * (63.0f / 64.0f) + s999 / 64.0f, 1e-5f);
    EXPECT_EQ(bits(y[30]), bits(1.0f + 0.001f * 930.0f));
    EXPECT_EQ(kvox_container_get(e->segments, 0), nullptr); // used up
}

TEST(KvoxStreamOutput, ShortSegmentHasNoFadeIn) {
    stream_ptr s = make_stream();
    kvox_stream_advance(s.get());
    // A 40-sample segment of ones is shorter than the 64-sample fade. It gets no fade-in, and its
    // fade-out weight (40-i)/64 starts at 40/64 and falls to 1/64 at slot 39.
    kvox_trs* t = centred_segment(40, 44100.0f, 0.0f);
    t->start = -512.0f / 44100.0f;
    const std::vector<float> x = output_once(s.get(), t, 0.0f);
    EXPECT_FLOAT_EQ(x[0], 40.0f / 64.0f);
    EXPECT_FLOAT_EQ(x[39], 1.0f / 64.0f);
    EXPECT_EQ(x[40], 0.0f);
    EXPECT_EQ(kvox_container_get(s->segments, 0), nullptr);
}

// A start of -count/2/rate is moved 512 samples later. With 3000 samples, -1500+512 = -988, so 988
// samples are skipped. With 1000 samples, -500+512 = 12, so nothing is skipped and the start stays
// 12. A 500-sample segment at 22050 Hz is stored as 1000 samples at 44.1 kHz, so it matches the
// second case.
TEST(KvoxStreamOutput, StartPositions) {
    struct start_case {
        int count;
        float rate;
        int stored_count;
        int position;
        float start_samples; // stored start times fs
    };
    const start_case cases[] = {
        {3000, 44100.0f, 3000, 988, -988.0f},
        {1000, 44100.0f, 1000, 0, 12.0f},
        {500, 22050.0f, 1000, 0, 12.0f},
    };
    for (const start_case& c : cases) {
        stream_ptr s = make_stream();
        kvox_stream_advance(s.get());
        kvox_trs_free(s->last_trs);
        s->last_trs = centred_segment(c.count, c.rate);
        s->last_trs->start = -static_cast<float>(c.count) / 2.0f / c.rate;
        kvox_stream_output_stage(s.get());
        auto* g = static_cast<kvox_trs*>(kvox_container_get(s->segments, 0));
        ASSERT_NE(g, nullptr) << c.count;
        EXPECT_EQ(g->count, c.stored_count) << c.count;
        EXPECT_EQ(g->flag, c.position + s->nhop_next) << c.count;
        EXPECT_NEAR(g->start * 44100.0f, c.start_samples, 1e-2f) << c.count;
    }
}

// The segment is all ones. It starts at u = 0 with a fade-in (slot 20 weighs 20/64), the fade-out
// ends at slot 99 with 1/64, and slot 100 is untouched.
TEST(KvoxStreamOutput, ShortCentredSegmentStartsAtTheRegionsFirstSlot) {
    // Its offset is 462 samples, but a segment never starts late: it plays
    // from the first emitted slot, 462 samples early.
    stream_ptr s = make_stream();
    kvox_stream_advance(s.get());
    kvox_trs* t = centred_segment(100, 44100.0f, 0.0f);
    t->start = -100.0f / 2.0f / 44100.0f;
    const std::vector<float> x = output_once(s.get(), t, 0.0f);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_FLOAT_EQ(x[20], 20.0f / 64.0f);
    EXPECT_FLOAT_EQ(x[99], 1.0f / 64.0f);
    EXPECT_EQ(x[100], 0.0f);
}

// Each call advances, starts a segment and mixes one hop.
TEST(KvoxStreamOutput, SegmentsTakeTheLowestFreeKey) {
    stream_ptr s = make_stream();
    auto start = [&](int count) {
        kvox_stream_advance(s.get());
        kvox_trs_free(s->last_trs);
        s->last_trs = centred_segment(count, 44100.0f);
        s->last_trs->start = -512.0f / 44100.0f;
        kvox_stream_output_stage(s.get());
        kvox_trs_free(s->last_trs);
        s->last_trs = nullptr;
    };
    start(300);
    EXPECT_NE(kvox_container_get(s->segments, 0), nullptr);
    // The 1000-sample segment gets key 1 because the 300-sample one still holds key 0 when it is
    // added; it is used up in the same pass. The third segment then reuses key 0, which leaves two
    // segments.
    start(1000);
    EXPECT_NE(kvox_container_get(s->segments, 1), nullptr);
    EXPECT_EQ(kvox_container_get(s->segments, 0), nullptr); // 300 samples used up
    start(1000);
    EXPECT_NE(kvox_container_get(s->segments, 0), nullptr);
    EXPECT_EQ(s->segments->count, 2);
}

// ---- end to end -----------------------------------------------------------------------------

TEST(KvoxStreamEndToEnd, VoicedFramesGiveTheirPitchWithoutJumps) {
    // 200 frames of 220 Hz, 60 harmonics, and a vtmagn falling 0.02 dB per bin from -20 dB give
    // 200 hops, about 44100 harmonic marks.
    stream_ptr s = make_stream(1);
    std::vector<float> out;
    float phase = 0.0f;
    for (int f = 0; f < 200; ++f) {
        container_ptr frame = voiced_frame(220.0f, 60, true);
        auto* vt = static_cast<float*>(kvox_container_get(frame.get(), kvox_frame_vtmagn));
        for (int i = 0; i < 1025; ++i) vt[i] = -20.0f - 0.02f * static_cast<float>(i);
        // The frame's phase advances by 2π·220·0.005 per frame, wrapped to [-π, π], so that
        // successive frames join without a phase step.
        kvox_frame_propagate_phase(frame.get(), phase);
        phase = static_cast<float>(std::remainder(phase + 2.0 * M_PI * 220.0 * 0.005, 2.0 * M_PI));
        kvox_stream_feed(s.get(), frame.get());
        float h, a;
        while (kvox_stream_read_marks(s.get(), &h, &a)) out.push_back(h);
    }
    // Past the delay plus 2000 samples, 16384 samples are analysed. Bins are 44100/16384 ≈ 2.69 Hz
    // wide, so 220 Hz is near bin 81.7 and the peak must lie within one bin of it.
    const int skip = kvox_stream_delay(s.get()) + 2000;
    const int n = 16384;
    ASSERT_GT(static_cast<int>(out.size()), skip + n);
    int best = 0;
    double best_mag = 0.0;
    for (int k = 1; k < 400; ++k) {
        std::complex<double> acc = 0.0;
        for (int i = 0; i < n; ++i)
            acc += static_cast<double>(out[skip + i]) * std::polar(1.0, -2.0 * M_PI * k * i / n);
        if (std::abs(acc) > best_mag) {
            best_mag = std::abs(acc);
            best = k;
        }
    }
    EXPECT_NEAR(best * 44100.0 / n, 220.0, 44100.0 / n);
    double level = 0.0;
    double jump = 0.0;
    // The largest step between neighbouring samples is compared with the peak level.
    for (int i = skip; i + 1 < skip + n; ++i) {
        level = std::max(level, std::fabs(static_cast<double>(out[i])));
        jump = std::max(jump, std::fabs(static_cast<double>(out[i + 1] - out[i])));
    }
    ASSERT_GT(level, 0.0);
    // A smooth 220 Hz waveform with a few strong harmonics moves little from
    // one sample to the next; a phase break at a frame join would not.
    // The first run gave 0.21; the bound leaves room for rounding only.
    EXPECT_LT(jump, 0.3 * level) << jump << " " << level;
}

TEST(KvoxStreamNoise, PowerIsReferredTo44100Hz) {
    // Same excitation, same flat level: at a 22050 Hz rate the measured power
    // counts double, so every gain is smaller by the square root of 2.
    container_ptr conf = front_end_conf();
    // For a 22050 Hz stream, Nyquist is set to 11025 so that the stream is created.
    kvox_container_set_float(conf.get(), kvox_conf_fnyq, 11025.0f);
    stream_ptr s = make_stream(0, 32768, conf.get(), 22050.0f, kvox_band_noise_new);
    ASSERT_NE(s, nullptr);
    kvox_stream_advance(s.get());
    const std::vector<float> flat(128, -30.0f);
    const std::vector<float> slow = noise_block(s.get(), &flat);
    // Only fs changes, to 44100 Hz, so the second block must be sqrt(2) times the first.
    s->fs = 44100.0f;
    const std::vector<float> fast = noise_block(s.get(), &flat);
    const double scale = peak(fast);
    ASSERT_GT(scale, 0.0);
    for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_NEAR(slow[i] * std::sqrt(2.0), fast[i], 1e-3 * scale) << i;
}

// A 10-value vtmagn cannot be rebuilt against nspec 1025, so hm stays absent and no harmonic slot
// changes.
TEST(KvoxStreamHarmonic, FrameTheRebuildCannotUseAddsNoHarmonics) {
    // vtmagn shorter than nspec: the rebuild leaves key 1 absent, and the
    // layer adds nothing for the frame instead of reading the empty slot.
    stream_ptr s = make_stream(1);
    kvox_stream_advance(s.get());
    container_ptr frame = voiced_frame(180.0f, 40, true);
    kvox_container_set_array(frame.get(), kvox_frame_vtmagn,
                             array_of(std::vector<float>(10, 0.0f)));
    const std::vector<float> d = harmonic_change(s.get(), frame.get());
    EXPECT_EQ(kvox_container_get(frame.get(), kvox_frame_hm), nullptr);
    EXPECT_EQ(changed_range(s.get(), d).first, 1 << 30);
}
