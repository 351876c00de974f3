/*
 * Trains simple and voice transformers from pairs of kvox frames and checks the resulting means by
 * hand-worked values. accumulate adds each pair's differences into the delta vectors and counts
 * pairs. finish turns those sums into means, applies smoothing and decay, and resets the counts. A
 * transformer saved and reloaded after training gives the same transform.
 */
#include "dsp/dsp_interp.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"
#include "models/simple_transformer.h"
#include "models/smooth_vector.h"
#include "models/voice_transformer.h"
#include "speech/vocoder_frontend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using tovek::simple_transformer;
using tovek::voice_transformer;
using tovek::vocstruct::kvox_frame;

// A kvox frame with f0, Rd, a noise model of the given levels (none when
// empty) and vtmagn (none when empty: an unvoiced frame).
std::unique_ptr<kvox_frame> frame(float f0, float rd, const std::vector<float>& psd,
                                  const std::vector<float>& vtmagn = {}) {
    // With no PSD a bare container is made, so the frame has no noise model. f0 is written to the
    // container before the frame wraps it.
    kvox_container* c = psd.empty() ? kvox_container_new(1)
                                    : kvox_frame_new(0, 2, 0, static_cast<int32_t>(psd.size()));
    kvox_container_set_float(c, kvox_frame_f0, f0);
    auto f = std::make_unique<kvox_frame>(c);
    if (!psd.empty()) f->set_noise_psd(psd, false);
    f->set_rd(rd);
    if (!vtmagn.empty()) f->set_vtmagn(vtmagn);
    return f;
}

struct frame_pair {
    std::unique_ptr<kvox_frame> source, target;
};

// Two voiced pairs and one unvoiced; the differences are small integers.
std::vector<frame_pair> three_pairs() {
    std::vector<frame_pair> p;
    // Differences: pair 0 has PSD {1,2,3,4}, vtmagn {1,2,3}, f0 100 to 200 and Rd 1.5 to 3.0. Pair
    // 1 has PSD {3,3,3,3}, vtmagn {4,4,4} and no Rd change. Pair 2 is unvoiced with PSD {0,0,0,6}.
    p.push_back(
        {frame(100, 1.5f, {1, 2, 3, 4}, {1, 1, 1}), frame(200, 3.0f, {2, 4, 6, 8}, {2, 3, 4})});
    p.push_back(
        {frame(110, 1.5f, {0, 0, 0, 0}, {0, 0, 0}), frame(190, 1.5f, {3, 3, 3, 3}, {4, 4, 4})});
    p.push_back({frame(0, 1.0f, {1, 1, 1, 1}), frame(0, 1.0f, {1, 1, 1, 7})});
    return p;
}

// Zeroed deltas with sizes matching their lengths, the starting state for accumulation.
std::unique_ptr<simple_transformer> empty_simple(size_t vtmagn, size_t psd) {
    auto t = std::make_unique<simple_transformer>();
    t->vtmagn_delta.assign(vtmagn, 0.0f);
    t->psd_delta.assign(psd, 0.0f);
    t->vtmagn_size = static_cast<int32_t>(vtmagn);
    t->psd_size = static_cast<int32_t>(psd);
    return t;
}

// Rd differences are taken on warped values. Since warp_rd(1.5) is 0, the first pair's rise is
// warp_rd(3.0) alone.
const float warped_rise = tovek::vocoder::warp_rd(3.0f) - tovek::vocoder::warp_rd(1.5f);

TEST(TransformerTraining, SimpleMeans) {
    EXPECT_NEAR(warped_rise, 6.3138f, 1e-4f);
    EXPECT_EQ(tovek::vocoder::warp_rd(1.5f), 0.0f);

    const auto t_owner = empty_simple(3, 4);
    simple_transformer& t = *t_owner;
    for (const frame_pair& p : three_pairs()) t.accumulate(*p.source, *p.target);
    EXPECT_EQ(t.pair_count, 3.0f);
    EXPECT_EQ(t.voiced_count, 2.0f);
    t.finish(0, 0);
    // PSD means run over all three pairs, e.g. (4 + 3 + 6) / 3 = 13/3. vtmagn, Rd and f0 means run
    // only over the two voiced pairs, e.g. (100 + 110) / 2 = 105.
    EXPECT_EQ(t.psd_delta, (std::vector<float>{4.0f / 3.0f, 5.0f / 3.0f, 2.0f, 13.0f / 3.0f}));
    EXPECT_EQ(t.vtmagn_delta, (std::vector<float>{2.5f, 3.0f, 3.5f}));
    EXPECT_EQ(t.rd_delta, (warped_rise + 0.0f) / 2.0f);
    EXPECT_EQ(t.source_f0, 105.0f);
    EXPECT_EQ(t.target_f0, 195.0f);
    // finish resets both counts to zero.
    EXPECT_EQ(t.pair_count, 0.0f);
    EXPECT_EQ(t.voiced_count, 0.0f);

    // Decay scales every delta, rd_delta included.
    const auto d_owner = empty_simple(3, 4);
    simple_transformer& d = *d_owner;
    for (const frame_pair& p : three_pairs()) d.accumulate(*p.source, *p.target);
    // A decay of 0.25 multiplies every delta by 0.75, so PSD mean 2 becomes 1.5.
    d.finish(0, 0.25f);
    EXPECT_EQ(d.vtmagn_delta, (std::vector<float>{2.5f * 0.75f, 3.0f * 0.75f, 3.5f * 0.75f}));
    EXPECT_EQ(d.psd_delta[2], 1.5f);
    EXPECT_EQ(d.rd_delta, static_cast<float>(static_cast<double>(t.rd_delta) * 0.75));

    // Further pairs start new sums on top of the stored means.
    const auto again = three_pairs();
    t.accumulate(*again[2].source, *again[2].target);
    t.finish(0, 0);
    // The new unvoiced pair's difference of 6 is averaged over a count of one and added to the
    // stored 13/3.
    EXPECT_EQ(t.psd_delta[3], 13.0f / 3.0f + 6.0f);
}

TEST(TransformerTraining, Smoothing) {
    std::vector<float> flat(7, 2.5f);
    // The average runs on cumulative sums: a constant comes back within
    // their rounding.
    const std::vector<float> smoothed = tovek::smooth_vector(flat, 3.0f);
    ASSERT_EQ(smoothed.size(), 7u);
    for (float v : smoothed) EXPECT_NEAR(v, 2.5f, 1e-5f);
    // smooth_vector does not change its input, and empty input gives empty output.
    EXPECT_EQ(flat, std::vector<float>(7, 2.5f));
    EXPECT_TRUE(tovek::smooth_vector({}, 2.0f).empty());

    // finish(1, 0) smooths a five-element delta with width 5 x 0.5 = 2.5.
    const auto t_owner = empty_simple(0, 5);
    simple_transformer& t = *t_owner;
    t.psd_delta = {1, 0, 4, 0, 9};
    // A count of one makes the averaging in finish leave the preset values unchanged, so only the
    // smoothing alters them.
    t.pair_count = 1;
    t.finish(1, 0);
    const std::vector<float> raw = {1, 0, 4, 0, 9};
    // dsp_moving_average returns a buffer the caller must release with std::free after copying.
    float* want = dsp_moving_average(raw.data(), 5, 2.5f);
    EXPECT_EQ(t.psd_delta, std::vector<float>(want, want + 5));
    std::free(want);
    EXPECT_NE(t.psd_delta, raw);
}

TEST(TransformerTraining, VoiceTransformer) {
    // One component: every posterior is 1, so the deltas are plain means.
    voice_transformer v(tovek::gmm(1, 2), 3, 4);
    const auto pairs = three_pairs();
    for (int i = 0; i < 2; ++i) v.accumulate({0.5f, -0.5f}, *pairs[i].source, *pairs[i].target);
    // finish returns the voiced pairs counted since the last finish: 2 here, 0 on the repeat and 0
    // for the unvoiced-only u.
    EXPECT_EQ(v.finish(), 2);
    EXPECT_EQ(v.psd_deltas[0], (std::vector<float>{2.0f, 2.5f, 3.0f, 3.5f}));
    EXPECT_EQ(v.vtmagn_deltas[0], (std::vector<float>{2.5f, 3.0f, 3.5f}));
    EXPECT_EQ(v.rd_deltas[0], warped_rise / 2.0f);
    EXPECT_EQ(v.source_f0, 105.0f);
    EXPECT_EQ(v.target_f0, 195.0f);
    // The per-component pair weights are reset to zero by finish.
    EXPECT_EQ(v.pair_weights[0], 0.0f);
    // A second finish without new pairs changes nothing.
    const auto psd = v.psd_deltas;
    EXPECT_EQ(v.finish(), 0);
    EXPECT_EQ(v.psd_deltas, psd);
    EXPECT_EQ(v.source_f0, 105.0f);

    // Unvoiced pairs still add their PSD differences, not the rest.
    voice_transformer u(tovek::gmm(1, 1), 3, 4);
    u.accumulate({0}, *pairs[2].source, *pairs[2].target);
    EXPECT_EQ(u.finish(), 0);
    EXPECT_EQ(u.psd_deltas[0], (std::vector<float>{0, 0, 0, 6}));
    EXPECT_EQ(u.vtmagn_deltas[0], (std::vector<float>{0, 0, 0}));

    // A fresh transformer holds one zeroed entry per component at the given lengths. A negative
    // length throws std::invalid_argument.
    const voice_transformer k(tovek::gmm(3, 2), 3, 4);
    ASSERT_EQ(k.vtmagn_deltas.size(), 3u);
    ASSERT_EQ(k.psd_deltas.size(), 3u);
    EXPECT_EQ(k.rd_deltas, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(k.pair_weights, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(k.voiced_weights, (std::vector<float>{0, 0, 0}));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(k.vtmagn_deltas[static_cast<size_t>(c)], std::vector<float>(3, 0.0f));
        EXPECT_EQ(k.psd_deltas[static_cast<size_t>(c)], std::vector<float>(4, 0.0f));
    }
    EXPECT_EQ(k.vtmagn_size, 3);
    EXPECT_EQ(k.psd_size, 4);
    EXPECT_THROW(voice_transformer(tovek::gmm(1, 1), -1, 4), std::invalid_argument);
}

TEST(TransformerTraining, ShortInputsAddOnlyWhatExists) {
    // A two-level target against four stored deltas.
    const auto source = frame(100, 1.5f, {1, 1, 1, 1}, {1, 1, 1});
    const auto target = frame(120, 1.5f, {3, 5}, {2, 2});
    const auto deaf = frame(120, 1.5f, {}, {2, 2, 2});
    const auto s_owner = empty_simple(3, 4);
    simple_transformer& s = *s_owner;
    // Differences are added only over the lengths both frames have, and the vectors hold running
    // sums until finish. PSD {3,5} - {1,1,1,1} adds {2,4}; vtmagn {2,2} adds to two entries, then
    // the second target adds {1,1,1}, giving {2,2,1}.
    s.accumulate(*source, *target);
    s.accumulate(*source, *deaf); // no noise model: no PSD difference
    EXPECT_EQ(s.psd_delta, (std::vector<float>{2, 4, 0, 0}));
    EXPECT_EQ(s.vtmagn_delta, (std::vector<float>{2, 2, 1}));

    voice_transformer v(tovek::gmm(1, 2), 3, 4);
    v.accumulate({0, 0}, *source, *target);
    EXPECT_EQ(v.psd_deltas[0], (std::vector<float>{2, 4, 0, 0}));
    // Features shorter than D add nothing and count nothing.
    v.accumulate({0}, *source, *target);
    EXPECT_EQ(v.psd_deltas[0], (std::vector<float>{2, 4, 0, 0}));
    // The rejected pair leaves the weight and voiced count at 1, both from the first pair.
    EXPECT_EQ(v.pair_weights[0], 1.0f);
    EXPECT_EQ(v.voiced_pairs, 1);
}

TEST(TransformerTraining, TrainedTransformersSurviveTheirBlob) {
    tovek::gmm mixture(2, 1);
    mixture.record()->means[0] = -1.0f;
    mixture.record()->means[1] = 1.0f;
    voice_transformer v(mixture, 3, 4);
    const auto pairs = three_pairs();
    // The features place pairs near -1, near 1 and between the two means.
    const std::vector<std::vector<float>> features = {{-1.2f}, {0.9f}, {0.1f}};
    for (size_t i = 0; i < 3; ++i) v.accumulate(features[i], *pairs[i].source, *pairs[i].target);
    v.finish();
    const std::vector<float> blob = v.save_blob();
    voice_transformer back;
    // The load consumes the whole blob.
    EXPECT_EQ(back.load_blob(blob.data(), blob.data() + blob.size()), blob.data() + blob.size());
    for (float x : {-1.0f, 0.0f, 0.7f}) {
        SCOPED_TRACE(x);
        const tovek::vector_pair a = v.transform({x});
        const tovek::vector_pair b = back.transform({x});
        EXPECT_EQ(a.first, b.first);
        EXPECT_EQ(a.second, b.second);
        EXPECT_EQ(a.scalar, b.scalar);
    }

    const auto s_owner = empty_simple(3, 4);
    simple_transformer& s = *s_owner;
    for (const frame_pair& p : pairs) s.accumulate(*p.source, *p.target);
    // Smoothing and decay are applied before saving, so the round trip covers their results too.
    s.finish(0.5f, 0.1f);
    const std::vector<float> sblob = s.save_blob();
    simple_transformer sback;
    sback.load_blob(sblob.data(), sblob.data() + sblob.size());
    const tovek::vector_pair a = s.transform({});
    const tovek::vector_pair b = sback.transform({});
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.scalar, b.scalar);
    // The f0 mean over the two voiced pairs, 195, survives the round trip.
    EXPECT_EQ(sback.target_f0, 195.0f);
}

} // namespace
