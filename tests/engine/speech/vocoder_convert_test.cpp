/*
 * Tests the vocoder frontend's conversions between frame kind 0 (encoding features) and kinds 1
 * and 2 (kvox containers). It covers single frames, whole blocks, ranged views, encoding blocks
 * built from acoustic frames, framesets, and the synthesis entry. spectral builds a voiced or
 * unvoiced kind-2 source frame, and has looks up a key in a frame's container. The tests pin down
 * which conversions return the same frame, which return a fresh one, and which throw
 * conversion_not_implemented. They also check that a refused block conversion leaves the block
 * exactly as it was.
 */
#include "speech/vocoder_frontend.h"

#include "kvox_test_frames.h"

#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kvox_test;
using tovek::vocoder::conversion_not_implemented;
using tovek::vocoder::frontend;
namespace vocstruct = tovek::vocstruct;
namespace acoustic = tovek::acoustic;

namespace {

// A voiced (f0 > 0) or unvoiced kind-2 frame of the default settings.
std::unique_ptr<vocstruct::kvox_frame> spectral(float f0) {
    // Voiced frames get 1025 vtmagn values of -30 and 12 vsphse values of 0.5. Unvoiced frames get
    // neither key. All frames use 4 channels and 128 psd points.
    container_ptr c = spectral_frame(
        f0, 1.2f, 4, 128, f0 > 0.0f ? std::vector<float>(1025, -30.0f) : std::vector<float>{},
        f0 > 0.0f ? std::vector<float>(12, 0.5f) : std::vector<float>{});
    // Ownership of the container moves into the kvox_frame through release.
    return std::make_unique<vocstruct::kvox_frame>(c.release());
}

vocstruct::block spectral_block(std::vector<float> f0s) {
    vocstruct::block b;
    b.representation = 2;
    for (float f0 : f0s) b.append_frame(spectral(f0));
    return b;
}

bool has(const vocstruct::frame* f, int32_t key) {
    // A frame that is not a kvox_frame, such as an encoding frame, reports no key.
    const auto* k = dynamic_cast<const vocstruct::kvox_frame*>(f);
    return k != nullptr && kvox_container_get(k->container.get(), key) != nullptr;
}

} // namespace

TEST(FrontendConvert, NewFramesOfEachKind) {
    frontend fe{tovek::analysis_settings{}};
    auto e = fe.new_frame(0);
    const auto& features = dynamic_cast<vocstruct::encoding_frame&>(*e).features;
    // The 72 features are 3 zeros, then 64 values of -12, then 5 values of 1.
    ASSERT_EQ(features.size(), 72u);
    std::vector<float> expected{0, 0, 0};
    expected.insert(expected.end(), 64, -12.0f);
    expected.insert(expected.end(), 5, 1.0f);
    EXPECT_EQ(features, expected);
    EXPECT_EQ(e->get_f0(), 0.0f);
    EXPECT_EQ(e->get_rd(), 0.0f);
    EXPECT_FALSE(e->is_voiced());

    // Kind 1 gives representation 1. Kind 2 and the unknown codes 7 and -3 all give 2. Each new
    // frame is unvoiced, with rd 1 and no harmonic model.
    for (auto [kind, rep] : {std::pair{1, 1}, {2, 2}, {7, 2}, {-3, 2}}) {
        auto f = fe.new_frame(kind);
        EXPECT_EQ(f->representation(), rep) << kind;
        EXPECT_EQ(f->get_f0(), 0.0f);
        EXPECT_EQ(f->get_rd(), 1.0f);
        EXPECT_FALSE(f->is_voiced());
        EXPECT_FALSE(has(f.get(), kvox_frame_hm));
    }
    // An empty kind-2 block with a 0.005 s hop. The second argument sets the number of slots, as
    // the kind-0 call with 3 shows.
    auto b = fe.new_block(2, 0);
    EXPECT_EQ(b->size(), 0);
    EXPECT_EQ(b->hop, 0.005);
    EXPECT_EQ(b->representation, 2);
    EXPECT_EQ(fe.new_block(0, 3)->size(), 3);
}

TEST(FrontendConvert, TheConversionTable) {
    frontend fe{tovek::analysis_settings{}};
    enum class result { throws, same, fresh };
    struct Case {
        int from, to;
        bool in_place;
        result r;
    };
    // Reading the table: kind 2 to kind 0 gives a fresh frame even when asked to convert in place.
    // Kind 0 reaches only kind 2, and only as a copy. Same-kind targets and unknown codes always
    // throw.
    const std::vector<Case> cases{
        {0, 2, false, result::fresh},  {0, 2, true, result::throws},  {0, 1, false, result::throws},
        {0, 0, false, result::throws}, {1, 2, true, result::same},    {1, 2, false, result::fresh},
        {1, 1, true, result::throws},  {1, 0, false, result::throws}, {2, 1, true, result::same},
        {2, 1, false, result::fresh},  {2, 0, true, result::fresh},   {2, 0, false, result::fresh},
        {2, 2, true, result::throws},  {2, 7, false, result::throws}, {0, 7, false, result::throws},
    };
    for (const Case& c : cases) {
        std::unique_ptr<vocstruct::frame> src = spectral(200.0f);
        if (c.from == 1)
            src.reset(fe.convert_frame(src.get(), 1, true) == src.get() ? src.release() : nullptr);
        // A kind-0 source is the fresh converted frame, which replaces the original.
        if (c.from == 0) src.reset(fe.convert_frame(src.get(), 0, false));
        ASSERT_EQ(src->representation(), c.from);
        // The attached acoustic frame shows that the bound frame is carried onto the result and,
        // for fresh results, held as a separate object.
        src->bound = std::make_unique<acoustic::frame>(std::vector<float>{4.0f});
        const auto before = src->clone();
        SCOPED_TRACE(::testing::Message()
                     << c.from << " -> " << c.to << (c.in_place ? " in place" : ""));
        if (c.r == result::throws) {
            EXPECT_THROW(fe.convert_frame(src.get(), c.to, c.in_place), conversion_not_implemented);
            EXPECT_EQ(src->representation(), c.from);
            continue;
        }
        vocstruct::frame* out = fe.convert_frame(src.get(), c.to, c.in_place);
        // Only fresh results are owned here. A same result is the source itself, which src already
        // owns.
        std::unique_ptr<vocstruct::frame> owned(out == src.get() ? nullptr : out);
        EXPECT_EQ(out == src.get(), c.r == result::same);
        EXPECT_EQ(out->representation(), c.to);
        // f0 survives every path to within 0.01 Hz, including the round trip through the kind-0
        // features.
        EXPECT_NEAR(out->get_f0(), 200.0f, 0.01f);
        EXPECT_TRUE(out->is_voiced());
        ASSERT_NE(out->bound, nullptr);
        if (c.r == result::fresh) {
            // The source is left as it was.
            EXPECT_EQ(src->representation(), c.from);
            EXPECT_NE(out->bound.get(), src->bound.get());
        }
        if (c.to == 2) {
            EXPECT_EQ(dynamic_cast<vocstruct::kvox_frame&>(*out).get_vtmagn().size(), 1025u);
            // A kind-2 result carries vtmagn and none of the kind-1 keys or the harmonic model. A
            // kind-1 result is the reverse.
            EXPECT_FALSE(has(out, kvox_frame_vtharmagn) || has(out, kvox_frame_fharext) ||
                         has(out, kvox_frame_hm));
        }
        if (c.to == 1) {
            EXPECT_TRUE(has(out, kvox_frame_vtharmagn) && has(out, kvox_frame_fharext));
            EXPECT_FALSE(has(out, kvox_frame_vtmagn));
        }
        if (c.to == 0)
            EXPECT_EQ(dynamic_cast<vocstruct::encoding_frame&>(*out).features.size(), 72u);
    }
    // A null frame gives null rather than a throw.
    EXPECT_EQ(fe.convert_frame(nullptr, 2, false), nullptr);

    // An unvoiced kind-1 frame only changes its flag.
    auto quiet = spectral(0.0f);
    // Setting layer_flag makes this unvoiced frame kind 1. Converting it to 2 in place returns the
    // same frame and adds no vtmagn.
    quiet->layer_flag = true;
    ASSERT_EQ(fe.convert_frame(quiet.get(), 2, true), quiet.get());
    EXPECT_EQ(quiet->representation(), 2);
    EXPECT_FALSE(has(quiet.get(), kvox_frame_vtmagn));

    // A feature vector shorter than the coder's would be read past its end.
    vocstruct::encoding_frame shortf({1, 200, 1}, 64, 5);
    EXPECT_THROW(fe.convert_frame(&shortf, 2, false), conversion_not_implemented);
    // A frame the coder cannot encode (no noise model) gives no features.
    vocstruct::kvox_frame bare(kvox_container_new(1));
    EXPECT_THROW(fe.convert_frame(&bare, 0, false), conversion_not_implemented);
}

TEST(FrontendConvert, BlocksConvertWholeOrNotAtAll) {
    frontend fe{tovek::analysis_settings{}};
    struct Case {
        std::vector<float> f0;
        std::vector<float> written;
    };
    // In these cases features[1] holds f0. An unvoiced frame is written from its voiced
    // neighbours: 250 between 200 and 300, and 150 on both sides of a lone 150. When no frame is
    // voiced, the values stay 0. is_voiced still follows the source f0 throughout.
    for (const Case& c : {Case{{200, 0, 300}, {200, 250, 300}}, Case{{0, 0}, {0, 0}},
                          Case{{0, 150, 0}, {150, 150, 150}}}) {
        vocstruct::block b = spectral_block(c.f0);
        std::unique_ptr<vocstruct::block> enc(fe.convert_block(&b, 0, false));
        ASSERT_EQ(enc->size(), static_cast<int32_t>(c.f0.size()));
        EXPECT_EQ(enc->representation, 0);
        for (int32_t i = 0; i < enc->size(); ++i) {
            const auto& e = dynamic_cast<vocstruct::encoding_frame&>(*enc->get_frame(i));
            EXPECT_NEAR(e.features[1], c.written[static_cast<size_t>(i)], 1e-3f) << i;
            EXPECT_EQ(e.is_voiced(), c.f0[static_cast<size_t>(i)] > 0.0f) << i;
        }
        // And back to kind 2 from the encoding block.
        std::unique_ptr<vocstruct::block> back(fe.convert_block(enc.get(), 2, false));
        // The encoding block converts back to a fresh kind-2 block.
        EXPECT_EQ(back->representation, 2);
        EXPECT_EQ(back->get_frame(0)->representation(), 2);
    }

    vocstruct::block b = spectral_block({200, 300});
    // In-place block conversion returns the same block and changes both the block's code and each
    // frame.
    ASSERT_EQ(fe.convert_block(&b, 1, true), &b);
    EXPECT_EQ(b.representation, 1);
    EXPECT_EQ(b.get_frame(1)->representation(), 1);

    // Refusals leave the block as it was.
    struct Refusal {
        const char* name;
        std::function<void(vocstruct::block&)> spoil;
        int to;
        bool in_place;
    };
    // Each refusal spoils one condition: a null frame entry, an in-place target of 0, frame 2 made
    // kind 1 inside a kind-2 block, an in-place conversion from kind 0, and an unknown block code.
    const std::vector<Refusal> refusals{
        {"null entry", [](vocstruct::block& x) { x.frames[1].reset(); }, 1, true},
        {"in place to 0", [](vocstruct::block&) {}, 0, true},
        {"a frame of another kind",
         [](vocstruct::block& x) {
             dynamic_cast<vocstruct::kvox_frame&>(*x.frames[2]).layer_flag = true;
         },
         1, true},
        {"kind 0 in place", [](vocstruct::block& x) { x.representation = 0; }, 2, true},
        {"unknown code", [](vocstruct::block& x) { x.representation = 5; }, 2, false},
    };
    for (const Refusal& r : refusals) {
        vocstruct::block x = spectral_block({200, 0, 300});
        r.spoil(x);
        const int32_t code = x.representation;
        EXPECT_THROW(fe.convert_block(&x, r.to, r.in_place), conversion_not_implemented) << r.name;
        EXPECT_EQ(x.representation, code) << r.name;
        // Frame 0 still being kind 2 with its vtmagn shows that no frame was converted before the
        // refusal.
        EXPECT_TRUE(has(x.get_frame(0), kvox_frame_vtmagn)) << r.name;
        EXPECT_EQ(x.get_frame(0)->representation(), 2) << r.name;
    }
}

TEST(FrontendConvert, RangedBlocksConvertTheirRange) {
    frontend fe{tovek::analysis_settings{}};
    auto enc = fe.new_block(0, 10);
    // The view covers frames 2, 3 and 4 of a 10-frame encoding block.
    vocstruct::ranged_block view(*enc, 2, 5);
    auto* v = &view;
    EXPECT_THROW(fe.convert_ranged_block(v, 2, true), conversion_not_implemented);
    std::unique_ptr<vocstruct::ranged_block> spec(fe.convert_ranged_block(v, 2, false));
    ASSERT_EQ(spec->size(), 10);
    EXPECT_EQ(spec->representation, 2);
    EXPECT_EQ(spec->first, 2);
    EXPECT_EQ(spec->last, 5);
    // The result keeps all 10 slots but fills only those inside the range. The rest stay null.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(spec->frames[i] != nullptr, i >= 2 && i < 5) << i;
    EXPECT_EQ(spec->get_frame(3)->representation(), 2);

    // From kind 2, a fresh conversion to 1 and an in-place conversion to 0 both throw. Only an
    // in-place conversion to 1 is allowed.
    EXPECT_THROW(fe.convert_ranged_block(spec.get(), 1, false), conversion_not_implemented);
    EXPECT_THROW(fe.convert_ranged_block(spec.get(), 0, true), conversion_not_implemented);
    ASSERT_EQ(fe.convert_ranged_block(spec.get(), 1, true), spec.get());
    EXPECT_EQ(spec->representation, 1);
    EXPECT_EQ(spec->get_frame(2)->representation(), 1);
}

TEST(FrontendConvert, EncodingBlocksAndFrameSets) {
    frontend fe{tovek::analysis_settings{}};
    acoustic::block a;
    for (int i = 0; i < 4; ++i) {
        std::vector<float> values(72, static_cast<float>(i));
        // Frame 1 gets 0 where the others get 64, so it yields no encoding frame.
        a.append_frame(std::make_unique<acoustic::frame>(values, i == 1 ? 0 : 64, 5));
    }
    // The range 1..3 covers frames 1 and 2, but the result still has four slots.
    const acoustic::ranged_block view(a, 1, 3);
    auto enc = fe.make_encoding_block(view);
    EXPECT_EQ(enc->size(), 4);
    EXPECT_EQ(enc->representation, 0);
    EXPECT_EQ(enc->frames[1], nullptr); // no coefficients
    ASSERT_NE(enc->frames[2], nullptr);
    EXPECT_EQ(dynamic_cast<vocstruct::encoding_frame&>(*enc->frames[2]).features,
              std::vector<float>(72, 2.0f));
    auto whole = fe.make_encoding_whole_block(a);
    EXPECT_EQ(whole->size(), 4);
    EXPECT_EQ(whole->get_frame(1), nullptr);
    EXPECT_NE(whole->get_frame(3), nullptr);
    // Appending a frame of 10 values with other sizes makes whole-block conversion throw.
    a.append_frame(std::make_unique<acoustic::frame>(std::vector<float>(10, 1.0f), 4, 0));
    EXPECT_THROW(fe.make_encoding_whole_block(a), conversion_not_implemented);

    const vocstruct::block b = spectral_block({200, 0, 300});
    // The caller owns the returned set and frees it with kvox_frameset_free.
    kvox_frameset* set = fe.make_frameset(b);
    ASSERT_NE(set, nullptr);
    // nfrm is set to the block's 3 frames in the set's configuration, while the frontend's own
    // configuration keeps 0.
    EXPECT_EQ(kvox_scalar_int(kvox_container_get(set->conf, kvox_conf_nfrm)), 3);
    EXPECT_EQ(kvox_scalar_int(kvox_container_get(fe.conf(), kvox_conf_nfrm)), 0);
    EXPECT_EQ(get_float(set->frames[2], kvox_frame_f0), 300.0f);
    // The set holds containers other than the block's own.
    EXPECT_NE(set->frames[0], dynamic_cast<vocstruct::kvox_frame&>(*b.frames[0]).container.get());
    kvox_frameset_free(set);
    // An encoding block cannot be turned into a frameset.
    EXPECT_THROW(fe.make_frameset(*whole), conversion_not_implemented);
}

TEST(FrontendConvert, SynthesisFeedsConvertedCopies) {
    frontend fe{tovek::analysis_settings{}};
    auto src = spectral(200.0f);
    std::unique_ptr<vocstruct::frame> enc(fe.convert_frame(src.get(), 0, false));
    const auto features = dynamic_cast<vocstruct::encoding_frame&>(*enc).features;
    std::unique_ptr<vocstruct::frame> harm(fe.convert_frame(src.get(), 1, false));
    const int32_t before = fe.samples_available();
    // Synthesis accepts frames of kind 0 and kind 1 and adds output samples.
    fe.synthesize_frame(*enc);
    fe.synthesize_frame(*harm);
    EXPECT_GT(fe.samples_available(), before);
    // The encoding frame's features are unchanged afterwards, so synthesis works on a converted
    // copy rather than the frame passed in.
    EXPECT_EQ(dynamic_cast<vocstruct::encoding_frame&>(*enc).features, features);
    EXPECT_EQ(harm->representation(), 1);
    // A kvox_frame with a null container is refused with a throw.
    vocstruct::kvox_frame empty(static_cast<kvox_container*>(nullptr));
    EXPECT_THROW(fe.synthesize_frame(empty), conversion_not_implemented);
}
