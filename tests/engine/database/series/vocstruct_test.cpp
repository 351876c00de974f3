/*
 * Checks the vocstruct frame and block types: encoding_frame reads voicing, f0 and rd from a
 * feature vector, kvox_frame reads and writes members of a kvox_container, and block and
 * ranged_block hold sequences of frames. The helpers from series_test_blocks.h build kvox frames
 * and blocks whose f0, id and PSD size the tests then rely on. Writing the noise PSD may rescale
 * the gain of a waveform segment in the same container. Clones must own their containers and
 * companion frames, so freeing one copy leaves the other usable.
 */
#include "series_test_blocks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace series_test;
using tovek::timeseries;
namespace vocstruct = tovek::vocstruct;

TEST(VocstructFrame, VoicingPitchAndRd) {
    struct Case {
        std::vector<float> features;
        bool voiced;
        float f0, rd;
    };
    // The first two cases differ in their first value and in length, and only the first is
    // expected voiced; an empty vector falls back to f0 0 and rd 1.0 instead of failing.
    for (const Case& c : {Case{{0.6f, 220, 1.2f, 3}, true, 220, 1.2f},
                          Case{{0.5f, 220, 1.2f}, false, 220, 1.2f}, Case{{}, false, 0, 1.0f}}) {
        const vocstruct::encoding_frame e(c.features, 64, 5);
        EXPECT_EQ(e.is_voiced(), c.voiced);
        EXPECT_EQ(e.get_f0(), c.f0);
        EXPECT_EQ(e.get_rd(), c.rd);
        // Encoding frames report representation 0 here and a size equal to their feature count.
        EXPECT_EQ(e.representation(), 0);
        EXPECT_EQ(e.size(), static_cast<int32_t>(c.features.size()));
    }

    // For kvox frames voicing is just f0 > 0, so 0 and -3 are unvoiced and 150 is voiced.
    for (float f0 : {0.0f, -3.0f, 150.0f}) EXPECT_EQ(kvox(0, f0)->is_voiced(), f0 > 0.0f) << f0;
    // With no rd stored the frame reads rd as 1.0; the helper's default frame also has f0 100,
    // size 0 and representation 2.
    auto k = kvox(0);
    EXPECT_EQ(k->get_rd(), 1.0f);
    k->set_rd(0.8f);
    EXPECT_EQ(k->get_rd(), 0.8f);
    // The second write replaces the stored value rather than adding another, and the read after it
    // reaches the replaced storage.
    k->set_rd(0.7f); // replaces the first box (ASan)
    EXPECT_EQ(k->get_rd(), 0.7f);
    EXPECT_EQ(k->get_f0(), 100.0f);
    EXPECT_EQ(k->size(), 0);
    EXPECT_EQ(k->representation(), 2);
    k->layer_flag = true;
    // Setting layer_flag switches the reported representation from 2 to 1.
    EXPECT_EQ(k->representation(), 1);

    // An absent array member reads as an empty vector.
    EXPECT_TRUE(k->get_vtharmagn().empty());
    k->set_vtmagn({1, 2, 3});
    EXPECT_EQ(k->get_vtmagn(), (std::vector<float>{1, 2, 3}));
    k->set_psd_offset({4, 5});
    // The setter stores the offsets as a float array under kvox_frame_psd_offset, so the raw
    // container entry shows the second value 5.
    EXPECT_EQ(
        static_cast<const float*>(kvox_container_get(k->container.get(), kvox_frame_psd_offset))[1],
        5.0f);
    // The helper's frame carries an eight-bin noise PSD whose levels all read -120.
    EXPECT_EQ(k->get_noise_psd(), std::vector<float>(8, -120.0f));

    // A frame without a container answers as empty and ignores setters.
    vocstruct::kvox_frame bare(static_cast<kvox_container*>(nullptr));
    bare.set_rd(2.0f);
    bare.set_noise_psd({1, 2}, true);
    EXPECT_EQ(bare.get_f0(), 0.0f);
    EXPECT_EQ(bare.get_rd(), 1.0f);
    EXPECT_TRUE(bare.get_noise_psd().empty());
    // Cloning a frame without a container still yields a frame, of size 0.
    EXPECT_EQ(bare.clone()->size(), 0);
}

TEST(VocstructFrame, NoisePsdRenormalisesTheSegmentGain) {
    // Each frame gets eight PSD bins set to -30 .. -23 and a four-sample segment with the given
    // gain, owned by the container through its free and copy functions.
    auto with_trs = [](float gain) {
        auto k = kvox(0, 100.0f, 8);
        kvox_trs* trs = kvox_trs_new(nullptr, 4, 44100.0f);
        trs->gain = gain;
        kvox_container_set(k->container.get(), kvox_frame_trs, trs, kvox_trs_free, kvox_trs_copy);
        auto* nm = static_cast<kvox_nm*>(kvox_container_get(k->container.get(), kvox_frame_nm));
        for (int i = 0; i < nm->npsd; ++i) nm->psd[i] = -30.0f + static_cast<float>(i);
        return k;
    };
    auto gain_of = [](const vocstruct::kvox_frame& k) {
        return static_cast<const kvox_trs*>(kvox_container_get(k.container.get(), kvox_frame_trs))
            ->gain;
    };
    auto raised = [](const vocstruct::kvox_frame& k, float by) {
        std::vector<float> v = k.get_noise_psd();
        for (float& x : v) x += by;
        return v;
    };

    // Raising every level by 10 dB multiplies the noise power by 10 and the gain by its square
    // root: 2 becomes about 2 × 3.162 = 6.32, while bin 3 moves from -27 to -17.
    auto k = with_trs(2.0f);
    k->set_noise_psd(raised(*k, 10.0f), true);
    EXPECT_NEAR(gain_of(*k) / 2.0f, std::sqrt(10.0f), 0.05f);
    EXPECT_EQ(k->get_noise_psd()[3], -17.0f);

    auto plain = with_trs(2.0f);
    // With the flag off the levels change but the gain stays 2.
    plain->set_noise_psd(raised(*plain, 10.0f), false);
    EXPECT_EQ(gain_of(*plain), 2.0f);

    // Fewer levels than the PSD holds: only those are set.
    auto shortl = with_trs(1.0f);
    // Bins 0 and 1 take 5 and 6; bin 2 keeps its -28.
    shortl->set_noise_psd({5, 6}, true);
    EXPECT_EQ(shortl->get_noise_psd()[1], 6.0f);
    EXPECT_EQ(shortl->get_noise_psd()[2], -28.0f);

    // No levels, so no old power: the gain is left as it is, not made NaN.
    auto silent = with_trs(3.0f);
    silent->set_noise_psd({}, true);
    EXPECT_EQ(gain_of(*silent), 3.0f);

    // Without a segment the levels are only copied.
    auto none = kvox(0);
    none->set_noise_psd(std::vector<float>(8, 1.0f), true);
    EXPECT_EQ(none->get_noise_psd(), std::vector<float>(8, 1.0f));
    // remove_trs takes the key out of the container, so a later get returns null.
    k->remove_trs();
    EXPECT_EQ(kvox_container_get(k->container.get(), kvox_frame_trs), nullptr);
}

TEST(VocstructFrame, ClonesOwnTheirCompanionAndContainer) {
    auto k = kvox(3);
    k->bound = acoustic_frame(42);
    k->layer_flag = true;
    // The frame from kvox(3) reads f0_delta 3, which the clone must keep along with layer_flag.
    auto c = tovek::clone_as<vocstruct::frame>(*k);
    auto& ck = dynamic_cast<vocstruct::kvox_frame&>(*c);
    EXPECT_EQ(ck.f0_delta, 3.0);
    EXPECT_TRUE(ck.layer_flag);
    // The clone has its own container and its own copy of the bound companion, not shared
    // pointers.
    EXPECT_NE(ck.container.get(), k->container.get());
    ASSERT_NE(ck.bound, nullptr);
    EXPECT_NE(ck.bound.get(), k->bound.get());
    c.reset(); // the first frame's companion stays alive (ASan)
    // The original's companion still reads id 42 after the clone is destroyed.
    EXPECT_EQ(id_of(k->bound.get()), 42.0f);

    vocstruct::encoding_frame e({1, 2, 3}, 1, 0);
    e.bound = acoustic_frame(7);
    // An encoding_frame clone copies its bound companion too, keeping id 7.
    auto ec = e.clone();
    EXPECT_EQ(id_of(dynamic_cast<vocstruct::frame&>(*ec).bound.get()), 7.0f);
}

TEST(VocstructBlock, RepresentationFlattenSliceAndAppend) {
    vocstruct::block fresh;
    // A default block reports representation 1 and a hop of 0.005.
    EXPECT_EQ(fresh.get_representation(), 1);
    EXPECT_EQ(fresh.hop, 0.005);

    vocstruct::block enc;
    enc.representation = 0;
    enc.append_frame(
        std::make_unique<vocstruct::encoding_frame>(std::vector<float>{0, 1, 2, 3, 4}, 1, 1));
    enc.append_frame(
        std::make_unique<vocstruct::encoding_frame>(std::vector<float>{5, 6, 7, 8, 9}, 1, 1));
    // flatten concatenates the feature vectors in frame order, 5 + 5 values.
    EXPECT_EQ(enc.flatten(), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A block that claims encoding frames but holds another kind refuses.
    enc.append_frame(kvox(0));
    EXPECT_THROW(enc.flatten(), timeseries::not_applicable_error);
    // A kvox block has representation 2 and cannot flatten at all.
    vocstruct::block k2 = kvox_block(4);
    EXPECT_THROW(k2.flatten(), timeseries::not_applicable_error);

    // Indices outside 0 .. size-1 return null instead of throwing.
    EXPECT_EQ(k2.get_frame(-1), nullptr);
    EXPECT_EQ(k2.get_frame(4), nullptr);
    // slice takes the half-open range [1, 3), so frames 1 and 2, and keeps representation 2;
    // clones of the block and of a view keep it as well.
    auto s = tovek::owned_as<vocstruct::block>(k2.slice(1, 3));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ids_of(*s), (std::vector<float>{1, 2}));
    EXPECT_EQ(s->get_representation(), 2);
    EXPECT_EQ(tovek::owned_as<vocstruct::block>(k2.clone())->get_representation(), 2);
    const vocstruct::ranged_block view(k2, 1, 3);
    EXPECT_EQ(tovek::owned_as<vocstruct::block>(view.clone())->get_representation(), 2);
    // A view's slice reaches frames through its clamped access.
    EXPECT_EQ(ids_of(*view.slice(0, 4)), (std::vector<float>{1, 1, 2, 2}));

    // Appending a block to itself adds only the four frames it held before the call, giving eight.
    k2.append(k2);
    EXPECT_EQ(ids_of(k2), (std::vector<float>{0, 1, 2, 3, 0, 1, 2, 3}));
    k2.append(view); // through the view's access: indices 0 .. 3 give 1, 1, 2, 2
    // 8 frames plus 4 reached through the view make 12, and the first new one, index 8, has id 1.
    EXPECT_EQ(k2.size(), 12);
    EXPECT_EQ(id_of(k2.get_frame(8)), 1.0f);
    // Frames of another kind are refused with not_applicable_error.
    EXPECT_THROW(k2.append(acoustic_block(2)), timeseries::not_applicable_error);

    // An entry inside a view's range may be null; access returns it as null.
    vocstruct::block holes;
    holes.append_frame(kvox(0));
    // append_frame accepts a null entry, which stays in place as frame 1.
    holes.append_frame(nullptr);
    holes.append_frame(kvox(2));
    const vocstruct::ranged_block hv(holes);
    EXPECT_EQ(hv.get_frame(1), nullptr);
    EXPECT_EQ(id_of(hv.get_frame(2)), 2.0f);
}
