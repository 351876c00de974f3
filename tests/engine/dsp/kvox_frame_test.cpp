/*
 * Checks the configuration, frame and frameset types built on the kvox container. kvox_conf_new
 * turns an options struct into a twelve-slot container of scalars and a float array.
 * kvox_frame_new builds a container holding an f0 scalar, a kvox_hm of amplitudes and phases, and
 * a kvox_nm of per-channel envelopes, levels and a PSD. The layer checks decide from f0 and from
 * which slots are present whether a frame passes. A frameset keeps its own copy of a conf plus an
 * array of frames sized from it, and every copy path here is checked to share no storage.
 */
#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

float float_at(const kvox_container* c, int key) {
    return kvox_scalar_float(kvox_container_get(c, key));
}
int int_at(const kvox_container* c, int key) {
    return kvox_scalar_int(kvox_container_get(c, key));
}

// The options can be freed at once because the conf keeps its own copies, as
// DefaultsFillTwelveSlots checks.
kvox_container* default_conf(float fnyq) {
    kvox_conf_options* o = kvox_conf_options_new();
    kvox_container* conf = kvox_conf_new(o, fnyq);
    kvox_conf_options_free(o);
    return conf;
}

} // namespace

TEST(KvoxConf, DefaultsFillTwelveSlots) {
    kvox_conf_options* o = kvox_conf_options_new();
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    o->chanfreq[0] = 1.0f; // the conf holds its own copy
    o->thop = 1.0f;
    kvox_conf_options_free(o);

    EXPECT_EQ(conf->count, 12);
    EXPECT_EQ(int_at(conf, kvox_conf_nfrm), 0);
    EXPECT_EQ(float_at(conf, kvox_conf_thop), 0.005f);
    EXPECT_EQ(int_at(conf, kvox_conf_maxnhar), 100);
    EXPECT_EQ(int_at(conf, kvox_conf_maxnhare), 4);
    EXPECT_EQ(int_at(conf, kvox_conf_npsd), 256);
    EXPECT_EQ(float_at(conf, kvox_conf_fnyq), 22050.0f);
    EXPECT_EQ(int_at(conf, kvox_conf_nchannel), 4);
    EXPECT_EQ(float_at(conf, kvox_conf_lipradius), 1.5f);
    const auto* edges = static_cast<const float*>(kvox_container_get(conf, kvox_conf_chanfreq));
    // Four channels get three band edges.
    ASSERT_EQ(kvox_array_length(edges), 3);
    EXPECT_EQ(edges[0], 2000.0f);
    EXPECT_EQ(edges[1], 4000.0f);
    EXPECT_EQ(edges[2], 8000.0f);
    // These three keys get no default and stay empty.
    for (int key : {5, 9, kvox_conf_nspec}) EXPECT_EQ(kvox_container_get(conf, key), nullptr);
    kvox_container_free(conf);
}

TEST(KvoxConf, ChannelEdgesFollowChannelCount) {
    struct row {
        int nchannel;
        int edges;
    };
    // The edge array holds nchannel - 1 entries, so a single channel gets none.
    for (const row r : {row{1, 0}, row{2, 1}, row{4, 3}}) {
        kvox_conf_options* o = kvox_conf_options_new();
        o->nchannel = r.nchannel;
        kvox_container* conf = kvox_conf_new(o, 8000.0f);
        const auto* edges = static_cast<const float*>(kvox_container_get(conf, kvox_conf_chanfreq));
        ASSERT_EQ(kvox_array_length(edges), r.edges) << r.nchannel;
        if (r.edges > 0) {
            EXPECT_EQ(edges[0], 2000.0f);
        }
        kvox_container_free(conf);
        kvox_conf_options_free(o);
    }
    kvox_conf_options_free(nullptr);
}

TEST(KvoxStreamOptions, Defaults) {
    kvox_stream_options* o = kvox_stream_options_new(44100.0f);
    EXPECT_EQ(o->rate, 44100.0f);
    EXPECT_EQ(o->fast_synthesis, 1);
    EXPECT_EQ(o->source_filter, 0);
    EXPECT_EQ(o->cost_slope, 0.275f);
    EXPECT_EQ(o->cost_offset, 2.26f);
    kvox_stream_options_free(o);
    kvox_stream_options_free(nullptr);
}

TEST(KvoxFrame, NewFrameAndLayerChecks) {
    // As the checks here and in CopySharesNoMember show, the four arguments give the kvox_hm
    // count, the channel count, the envelope size and the PSD length.
    kvox_container* f = kvox_frame_new(0, 4, 0, 256);
    EXPECT_EQ(float_at(f, kvox_frame_f0), 0.0f);
    const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(f, kvox_frame_hm));
    EXPECT_EQ(hm->count, 0);
    const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(f, kvox_frame_nm));
    ASSERT_EQ(nm->nchannel, 4);
    ASSERT_EQ(nm->npsd, 256);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(nm->envelopes[c]->count, 0);
        // Empty channels start at a level of 1e-5 and a PSD of -120 rather than zero.
        EXPECT_EQ(nm->channel_levels[c], 1e-5f);
    }
    EXPECT_EQ(nm->psd[0], -120.0f);
    EXPECT_EQ(nm->psd[255], -120.0f);
    // A fresh frame with f0 0 and an hm slot passes layer 0 but not layer 1, which needs slots a
    // new frame lacks, such as rd and vtmagn.
    EXPECT_EQ(kvox_frame_has_layer0(f), 1);
    EXPECT_EQ(kvox_frame_has_layer1(f), 0);

    kvox_scalar_set_float(kvox_container_get(f, kvox_frame_f0), 200.0f);
    EXPECT_EQ(kvox_frame_has_layer0(f), 1);
    kvox_container_remove(f, kvox_frame_hm);
    // Without an hm, f0 200 fails layer 0 while f0 0 passes it, so the hm is needed only when f0
    // is nonzero.
    EXPECT_EQ(kvox_frame_has_layer0(f), 0);
    kvox_scalar_set_float(kvox_container_get(f, kvox_frame_f0), 0.0f);
    EXPECT_EQ(kvox_frame_has_layer0(f), 1);
    kvox_scalar_set_float(kvox_container_get(f, kvox_frame_f0),
                          std::numeric_limits<float>::quiet_NaN());
    // NaN fails, unlike 0, with the hm still absent.
    EXPECT_EQ(kvox_frame_has_layer0(f), 0);
    kvox_container_free(f);
}

TEST(KvoxFrame, LayerOneNeedsEnvelopeAndPhasesWhenVoiced) {
    // One channel and a PSD of 4; the hm is removed so layer 1 is judged on rd, vtmagn, vsphse and
    // f0.
    kvox_container* f = kvox_frame_new(0, 1, 0, 4);
    kvox_container_remove(f, kvox_frame_hm);
    kvox_container_set_float(f, kvox_frame_rd, 1.0f);
    kvox_container_set_array(f, kvox_frame_vtmagn, kvox_array_new(5));
    kvox_scalar_set_float(kvox_container_get(f, kvox_frame_f0), 200.0f);
    // With rd and vtmagn set but no vsphse, f0 200 fails and f0 0 passes; adding vsphse then lets
    // f0 200 pass.
    EXPECT_EQ(kvox_frame_has_layer1(f), 0);
    kvox_scalar_set_float(kvox_container_get(f, kvox_frame_f0), 0.0f);
    EXPECT_EQ(kvox_frame_has_layer1(f), 1);
    kvox_scalar_set_float(kvox_container_get(f, kvox_frame_f0), 200.0f);
    kvox_container_set_array(f, kvox_frame_vsphse, kvox_array_new(3));
    EXPECT_EQ(kvox_frame_has_layer1(f), 1);
    kvox_container_free(f);
}

TEST(KvoxFrame, CopySharesNoMember) {
    kvox_container* f = kvox_frame_new(3, 2, 2, 8);
    auto* hm = static_cast<kvox_hm*>(kvox_container_get(f, kvox_frame_hm));
    hm->amplitudes[1] = 0.25f;
    // The trs slot gets its own free and copy callbacks, so the container copy duplicates it too.
    kvox_container_set(f, kvox_frame_trs, kvox_trs_new(nullptr, 4, 16000.0f), kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
    kvox_container* g = kvox_container_copy(f);
    for (int key : {kvox_frame_f0, kvox_frame_hm, kvox_frame_nm, kvox_frame_trs})
        EXPECT_NE(kvox_container_get(g, key), kvox_container_get(f, key)) << key;
    const auto* hg = static_cast<const kvox_hm*>(kvox_container_get(g, kvox_frame_hm));
    EXPECT_EQ(hg->count, 3);
    EXPECT_EQ(hg->amplitudes[1], 0.25f);
    const auto* ng = static_cast<const kvox_nm*>(kvox_container_get(g, kvox_frame_nm));
    EXPECT_EQ(ng->nchannel, 2);
    EXPECT_EQ(ng->envelopes[1]->count, 2);
    kvox_container_free(f);
    kvox_container_free(g);
}

TEST(KvoxHm, ShiftPhasesWrapsIntoPlusMinusPi) {
    kvox_hm* hm = kvox_hm_new(3);
    // Starting from zero phases, these expectations are what moving harmonic k+1 by (k+1) times
    // the offset and wrapping gives: pi becomes -pi, 2pi becomes 0 and 3pi becomes -pi.
    kvox_hm_shift_phases(hm, 3.14159265f);
    EXPECT_NEAR(hm->phases[0], -M_PI, 1e-6);
    EXPECT_NEAR(hm->phases[1], 0.0, 1e-6);
    EXPECT_NEAR(hm->phases[2], -M_PI, 1e-6);

    const float phases[3] = {3.0f, -3.1f, 0.5f};
    for (int k = 0; k < 3; ++k) hm->phases[k] = phases[k];
    // A zero shift leaves phases already inside the range bit for bit.
    kvox_hm_shift_phases(hm, 0.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hm->phases[k], phases[k]);
    kvox_hm_free(hm);
    kvox_hm_free(nullptr);
}

TEST(KvoxHm, Powers) {
    kvox_hm* hm = kvox_hm_new(2);
    hm->amplitudes[0] = 2.0f;
    hm->amplitudes[1] = 0.0f;
    // Mode 0 returns the amplitudes as they are, and mode 1 returns 10·log10 of them: 2 gives
    // about 3.0103 and 0 gives minus infinity. Both results are malloc'd buffers that the caller
    // releases with std::free.
    float* lin = kvox_hm_powers(hm, 0);
    float* db = kvox_hm_powers(hm, 1);
    EXPECT_EQ(lin[0], 2.0f);
    EXPECT_EQ(lin[1], 0.0f);
    EXPECT_NEAR(db[0], 3.0103f, 1e-4);
    EXPECT_EQ(db[1], -std::numeric_limits<float>::infinity());
    std::free(lin);
    std::free(db);
    kvox_hm_free(hm);
}

TEST(KvoxHm, CopyIntoGrowsByCountNotCapacity) {
    kvox_hm* dst = kvox_hm_new(5);
    kvox_hm* three = kvox_hm_new(3);
    kvox_hm* four = kvox_hm_new(4);
    for (int k = 0; k < 4; ++k) {
        four->amplitudes[k] = static_cast<float>(k + 1);
        four->phases[k] = -static_cast<float>(k + 1);
    }
    three->amplitudes[2] = 9.0f;
    // copy_into returns the number of entries copied and sets dst's count to it, even though dst
    // was made with five.
    EXPECT_EQ(kvox_hm_copy_into(dst, three), 3);
    EXPECT_EQ(dst->amplitudes[2], 9.0f);
    // dst counts 3 now, so the 4-harmonic copy reallocates to exactly 4
    // floats; the sanitizer build catches an access beyond them.
    EXPECT_EQ(kvox_hm_copy_into(dst, four), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(dst->amplitudes[k], k + 1.0f);
        EXPECT_EQ(dst->phases[k], -(k + 1.0f));
    }
    kvox_hm_free(dst);
    kvox_hm_free(three);
    kvox_hm_free(four);
}

TEST(KvoxNm, CopyIntoAdjustsChannels) {
    struct row {
        int src_channels;
        int dst_channels;
    };
    // The source has fewer, more and the same channels as dst, and dst also starts with a smaller
    // envelope size and PSD.
    for (const row r : {row{2, 4}, row{4, 2}, row{3, 3}}) {
        kvox_nm* src = kvox_nm_new(r.src_channels, 2, 6);
        for (int c = 0; c < r.src_channels; ++c) {
            src->channel_levels[c] = 0.5f * static_cast<float>(c + 1);
            src->envelopes[c]->amplitudes[1] = static_cast<float>(c + 10);
        }
        src->psd[5] = -3.0f;
        kvox_nm* dst = kvox_nm_new(r.dst_channels, 1, 2);
        // dst takes the source's channel count, envelope size and PSD length, whatever it held
        // before.
        kvox_nm_copy_into(dst, src);
        ASSERT_EQ(dst->nchannel, r.src_channels);
        ASSERT_EQ(dst->npsd, 6);
        EXPECT_EQ(dst->psd[5], -3.0f);
        for (int c = 0; c < r.src_channels; ++c) {
            EXPECT_EQ(dst->channel_levels[c], 0.5f * static_cast<float>(c + 1));
            ASSERT_EQ(dst->envelopes[c]->count, 2);
            EXPECT_EQ(dst->envelopes[c]->amplitudes[1], static_cast<float>(c + 10));
        }
        // A copy of the resized dst still carries channel 0's envelope value 10.
        kvox_nm* copy = kvox_nm_copy(dst);
        EXPECT_EQ(copy->nchannel, r.src_channels);
        EXPECT_EQ(copy->envelopes[0]->amplitudes[1], 10.0f);
        kvox_nm_free(copy);
        kvox_nm_free(dst);
        kvox_nm_free(src);
    }
    kvox_nm_free(nullptr);
}

TEST(KvoxTrs, NewAndCopy) {
    // With no sample buffer the samples start zeroed, gain is 1 and flag is 0.
    kvox_trs* t = kvox_trs_new(nullptr, 4, 16000.0f);
    EXPECT_EQ(t->start, -0.000125f);
    EXPECT_EQ(t->gain, 1.0f);
    EXPECT_EQ(t->flag, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->samples[i], 0.0f);
    const float samples[2] = {0.5f, -0.5f};
    kvox_trs* u = kvox_trs_new(samples, 2, 8000.0f);
    u->flag = 3;
    // The copy owns a separate sample buffer and carries flag and start.
    kvox_trs* v = kvox_trs_copy(u);
    EXPECT_NE(v->samples, u->samples);
    EXPECT_EQ(v->samples[1], -0.5f);
    EXPECT_EQ(v->flag, 3);
    EXPECT_EQ(v->start, u->start);
    kvox_trs_free(t);
    kvox_trs_free(u);
    kvox_trs_free(v);
    kvox_trs_free(nullptr);
}

TEST(KvoxFrameset, RefusesConfWithoutSizes) {
    // A seven-slot container holding only npsd is refused with null, and so is a default conf with
    // nchannel removed.
    kvox_container* seven = kvox_container_new(7);
    kvox_container_set_int(seven, kvox_conf_npsd, 4);
    EXPECT_EQ(kvox_frameset_new(seven, 1), nullptr);
    kvox_container_free(seven);

    kvox_container* conf = default_conf(8000.0f);
    kvox_container_remove(conf, kvox_conf_nchannel);
    EXPECT_EQ(kvox_frameset_new(conf, 0), nullptr);
    kvox_container_free(conf);
}

TEST(KvoxFrameset, UnfilledSetAndItsCopyHoldNullFrames) {
    kvox_container* conf = default_conf(8000.0f);
    kvox_scalar_set_int(kvox_container_get(conf, kvox_conf_nfrm), 3);
    // With 0 as second argument the frame array is made for nfrm = 3 entries but each entry is
    // left null.
    kvox_frameset* set = kvox_frameset_new(conf, 0);
    kvox_container_free(conf); // the set keeps its own conf
    ASSERT_NE(set, nullptr);
    kvox_frameset* copy = kvox_frameset_copy(set);
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set->frames[i], nullptr);
        EXPECT_EQ(copy->frames[i], nullptr);
    }
    EXPECT_EQ(int_at(copy->conf, kvox_conf_nfrm), 3);
    kvox_frameset_free(set);
    kvox_frameset_free(copy);
    kvox_frameset_free(nullptr);
}

TEST(KvoxFrameset, FilledSetHoldsDistinctFramesAndCopiesDeeply) {
    kvox_container* conf = default_conf(8000.0f);
    kvox_scalar_set_int(kvox_container_get(conf, kvox_conf_nfrm), 2);
    // With 1 each frame is built separately, sized from the conf's default 4 channels and 256 PSD
    // bins.
    kvox_frameset* set = kvox_frameset_new(conf, 1);
    kvox_container_free(conf);
    ASSERT_NE(set->frames[0], nullptr);
    ASSERT_NE(set->frames[1], nullptr);
    EXPECT_NE(set->frames[0], set->frames[1]);
    const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(set->frames[1], kvox_frame_nm));
    EXPECT_EQ(nm->nchannel, 4);
    EXPECT_EQ(nm->npsd, 256);
    kvox_scalar_set_float(kvox_container_get(set->frames[0], kvox_frame_f0), 120.0f);
    // Copying duplicates each frame, including the f0 set on frame 0.
    kvox_frameset* copy = kvox_frameset_copy(set);
    EXPECT_NE(copy->frames[0], set->frames[0]);
    EXPECT_EQ(float_at(copy->frames[0], kvox_frame_f0), 120.0f);
    kvox_frameset_free(set);
    kvox_frameset_free(copy);
}

TEST(KvoxFrameset, ConfWithoutFrameCountGivesNullFrames) {
    kvox_container* conf = default_conf(8000.0f);
    // Without nfrm the set is still made, but its frames array is null, and the copy keeps it
    // null.
    kvox_container_remove(conf, kvox_conf_nfrm);
    kvox_frameset* set = kvox_frameset_new(conf, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->frames, nullptr);
    kvox_frameset* copy = kvox_frameset_copy(set);
    EXPECT_EQ(copy->frames, nullptr);
    kvox_frameset_free(copy);
    kvox_frameset_free(set);
    // The set never takes the caller's conf, so the test still frees it.
    kvox_container_free(conf);
}
