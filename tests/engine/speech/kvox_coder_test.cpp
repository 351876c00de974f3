/*
 * Exercises the kvox coder, which turns a 72-float feature vector into a frame container and back.
 * The vector holds voicing, f0 and rd, then 64 envelope coefficients, then 5 band values. Each
 * test builds a coder from one conf: the library defaults at 22050 Hz with nspec forced to 1025.
 * The tests check the coder's frequency grids and the confs it refuses. They also cover decode's
 * clamping and repair counter, encode's noise levels and refusals, a decode-then-encode round
 * trip, and the harmonic decoder. Coders, confs and frames sit in unique_ptrs whose deleters call
 * the library's free functions, and encoded vectors are released with std::free.
 */
#include "speech/kvox_coder.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Lets unique_ptr release a container through the library's own free function, so an ASSERT that
// returns early still frees it.
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;
// Same pattern for coders, so a failed assertion never leaks a coder built earlier in the test.
struct coder_deleter {
    void operator()(kvox_coder* c) const { kvox_coder_free(c); }
};
using coder_ptr = std::unique_ptr<kvox_coder, coder_deleter>;

// The front end's conf: the library defaults at 22050 Hz, nspec set by hand.
container_ptr front_end_conf() {
    kvox_conf_options* o = kvox_conf_options_new();
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    // With 1025 spectrum bins the coder reports nfft 2048, which is 2 * (1025 - 1), as the next
    // test checks.
    kvox_container_set_int(conf.get(), kvox_conf_nspec, 1025);
    return conf;
}

} // namespace

TEST(KvoxCoder, GridsOfTheFrontEndCoder) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nfft, 2048);
    // 72 features = 3 source values + 64 coefficients + 5 bands, the layout that vector_of and the
    // encode checks index into.
    EXPECT_EQ(kvox_coder_feature_count(c.get()), 72);
    // Bin spacing is fnyq / (nspec - 1) = 22050 / 1024 ≈ 21.5332 Hz, so bin 1024 lands exactly on
    // 22050.
    EXPECT_FLOAT_EQ(c->bin_freq[1], 21.533203f);
    EXPECT_EQ(c->bin_freq[1024], 22050.0f);
    ASSERT_EQ(c->npsd, 256);
    EXPECT_EQ(c->psd_freq[0], 0.0f);
    EXPECT_EQ(c->psd_freq[c->npsd - 1], 22050.0f);
    // The 256 PSD points span 0 to fnyq evenly, a step of 22050 / 255 ≈ 86.47 Hz; the 0.01
    // tolerance absorbs float rounding in the accumulated grid.
    for (int i = 1; i < c->npsd; ++i)
        ASSERT_NEAR(c->psd_freq[i] - c->psd_freq[i - 1], 22050.0f / (c->npsd - 1), 1e-2f);
    // Five bands split 0 to fnyq into equal widths of 22050 / 5 = 4410 Hz, which gives six edges
    // including both ends.
    const float edges[6] = {0, 4410, 8820, 13230, 17640, 22050};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c->band_edge[i], edges[i]) << i;
    EXPECT_NEAR(c->mel_freq[0], 49.9f, 0.05f);
    // The mel grid must rise strictly over all 1025 points, from about 50 Hz to just under fnyq.
    for (int i = 1; i < 1025; ++i) ASSERT_GT(c->mel_freq[i], c->mel_freq[i - 1]) << i;
    EXPECT_NEAR(c->mel_freq[1024], 21970.0f, 10.0f);
    EXPECT_LT(c->mel_freq[1024], 22050.0f);

    // Only band_edge depends on the vector sizes.
    coder_ptr d(kvox_coder_new(conf.get(), 32, 4));
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 1025; ++i) ASSERT_EQ(d->mel_freq[i], c->mel_freq[i]);
    // Four bands give equal widths of 22050 / 4 = 5512.5 Hz, while the mel grid above stayed the
    // same.
    EXPECT_EQ(d->band_edge[1], 5512.5f);
}

TEST(KvoxCoder, UnusableConfsGiveNoCoder) {
    // Each case spoils a fresh conf in one way: it removes a required key, overwrites an int key,
    // or passes an ncoef or nband of 0. A key of -1 skips that step.
    struct bad_case {
        const char* what;
        int32_t remove_key;         // -1: none
        int32_t int_key, int_value; // -1: none
        int32_t ncoef, nband;
    };
    // The int overwrites show refused values: 1 for npsd and nspec, 0 for nchannel and -1 for
    // maxnhare.
    const std::vector<bad_case> cases = {
        {"no fnyq", kvox_conf_fnyq, -1, 0, 64, 5},
        {"no nchannel", kvox_conf_nchannel, -1, 0, 64, 5},
        {"no maxnhare", kvox_conf_maxnhare, -1, 0, 64, 5},
        {"no npsd", kvox_conf_npsd, -1, 0, 64, 5},
        {"no nspec", kvox_conf_nspec, -1, 0, 64, 5},
        {"no lipradius", kvox_conf_lipradius, -1, 0, 64, 5},
        {"npsd 1", -1, kvox_conf_npsd, 1, 64, 5},
        {"nspec 1", -1, kvox_conf_nspec, 1, 64, 5},
        {"nchannel 0", -1, kvox_conf_nchannel, 0, 64, 5},
        {"maxnhare -1", -1, kvox_conf_maxnhare, -1, 64, 5},
        {"nband 0", -1, -1, 0, 64, 0},
        {"ncoef 0", -1, -1, 0, 0, 5},
    };
    for (const bad_case& c : cases) {
        // A new conf per case keeps one case's change from carrying into the next.
        container_ptr conf = front_end_conf();
        if (c.remove_key >= 0) kvox_container_remove(conf.get(), c.remove_key);
        if (c.int_key >= 0) kvox_container_set_int(conf.get(), c.int_key, c.int_value);
        EXPECT_EQ(kvox_coder_new(conf.get(), c.ncoef, c.nband), nullptr) << c.what;
    }
    // A member under a key that is not a scalar box.
    container_ptr conf = front_end_conf();
    // An array stored under nspec, where a scalar int is read, must also make construction fail.
    kvox_container_set_array(conf.get(), kvox_conf_nspec, kvox_array_new(1));
    EXPECT_EQ(kvox_coder_new(conf.get(), 64, 5), nullptr);
    // The test frees a null coder and expects this to have no effect.
    kvox_coder_free(nullptr);
}

namespace {

// Builds a decode input in the 72-float layout: voicing at 0, f0 at 1, rd at 2, the 64
// coefficients at 3..66 left at 0, and all five band values at 67..71 set to band.
std::vector<float> vector_of(float voicing, float f0, float rd, float band = 0.5f) {
    std::vector<float> v(72, 0.0f);
    v[0] = voicing;
    v[1] = f0;
    v[2] = rd;
    for (int b = 67; b < 72; ++b) v[b] = band;
    return v;
}

// Returns an array member's length, or -1 when the key is absent, so one comparison checks both
// presence and size.
int32_t length_of(const kvox_container* f, int32_t key) {
    const auto* a = static_cast<const float*>(kvox_container_get(f, key));
    return a ? kvox_array_length(a) : -1;
}

} // namespace

TEST(KvoxCoderDecode, VoicingPitchAndRdClamps) {
    struct clamp_case {
        float e0, e1, e2;
        bool voiced;
        float f0, rd;
        bool repaired;
    };
    // Rows trace decode's rules: voicing 0.5 still decodes unvoiced, f0 5 is raised to 20, and rd
    // 0 becomes 0.02 while rd 7 becomes 3. Unvoiced frames report f0 0 whatever was given. A NaN
    // voicing or non-finite f0 makes the frame unvoiced. A non-finite rd maps NaN to 1, +inf to 3
    // and -inf to 0.02. Each non-finite row counts exactly one repair.
    const std::vector<clamp_case> cases = {
        {1.0f, 200.0f, 1.0f, true, 200.0f, 1.0f, false},
        {0.5f, 200.0f, 1.0f, false, 0.0f, 1.0f, false},
        {1.0f, 5.0f, 1.0f, true, 20.0f, 1.0f, false},
        {0.0f, 300.0f, 1.0f, false, 0.0f, 1.0f, false},
        {1.0f, 200.0f, 0.0f, true, 200.0f, 0.02f, false},
        {0.0f, 200.0f, 7.0f, false, 0.0f, 3.0f, false},
        {NAN, 200.0f, 1.0f, false, 0.0f, 1.0f, true},
        {1.0f, NAN, 1.0f, false, 0.0f, 1.0f, true},
        {1.0f, INFINITY, 1.0f, false, 0.0f, 1.0f, true},
        {1.0f, 200.0f, NAN, true, 200.0f, 1.0f, true},
        {1.0f, 200.0f, INFINITY, true, 200.0f, 3.0f, true},
        {1.0f, 200.0f, -INFINITY, true, 200.0f, 0.02f, true},
    };
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    for (const clamp_case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.e0 << ", " << k.e1 << ", " << k.e2);
        const std::vector<float> v = vector_of(k.e0, k.e1, k.e2);
        // Repairs add up over the coder's life, so each case measures only its own increment.
        const int64_t before = kvox_coder_repairs(c.get());
        container_ptr f(kvox_coder_decode(c.get(), v.data()));
        EXPECT_EQ(kvox_scalar_float(kvox_container_get(f.get(), kvox_frame_f0)), k.f0);
        EXPECT_FLOAT_EQ(kvox_scalar_float(kvox_container_get(f.get(), kvox_frame_rd)), k.rd);
        EXPECT_NE(kvox_container_get(f.get(), kvox_frame_nm), nullptr);
        // Voiced frames carry vtmagn and no harmonic model; unvoiced ones carry an empty model and
        // no vtmagn.
        EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_hm) == nullptr, k.voiced);
        EXPECT_EQ(length_of(f.get(), kvox_frame_vtmagn), k.voiced ? 1025 : -1);
        EXPECT_EQ(kvox_coder_repairs(c.get()) - before, k.repaired ? 1 : 0);
        if (!k.voiced) {
            // An unvoiced frame's empty harmonic model.
            const auto* hm =
                static_cast<const kvox_hm*>(kvox_container_get(f.get(), kvox_frame_hm));
            ASSERT_NE(hm, nullptr);
            EXPECT_EQ(hm->count, 0);
        }
    }
}

TEST(KvoxCoderDecode, SizesOfTheVoicedMembers) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    std::vector<float> v = vector_of(1.0f, 200.0f, 1.0f);
    // Fills the coefficients with the repeating pattern 0.1, 0.2, -0.2, -0.1, 0 so the envelope is
    // not flat.
    for (int j = 3; j < 67; ++j) v[j] = 0.1f * static_cast<float>(j % 5) - 0.2f;
    container_ptr f(kvox_coder_decode(c.get(), v.data()));
    const auto* vt = static_cast<const float*>(kvox_container_get(f.get(), kvox_frame_vtmagn));
    ASSERT_EQ(kvox_array_length(vt), 1025);
    // Bin 0 copies bin 1's value.
    EXPECT_EQ(vt[0], vt[1]);
    for (int i = 0; i < 1025; ++i) ASSERT_TRUE(std::isfinite(vt[i])) << i;
    // 110 phase values is trunc(22050 / 200), the same count rule as the harmonic model's 73 at
    // 300 Hz.
    EXPECT_EQ(length_of(f.get(), kvox_frame_vsphse), 110);

    // Above fnyq: no harmonics, the empty model stays, no vtmagn or vsphse.
    v[1] = 30000.0f;
    f.reset(kvox_coder_decode(c.get(), v.data()));
    EXPECT_EQ(kvox_scalar_float(kvox_container_get(f.get(), kvox_frame_f0)), 30000.0f);
    EXPECT_NE(kvox_container_get(f.get(), kvox_frame_hm), nullptr);
    EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vtmagn), nullptr);
    EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vsphse), nullptr);
}

TEST(KvoxCoderDecode, NoisePowerSpectrum) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    // Copies the PSD out before returning, because the frame that owns it is freed when f leaves
    // the lambda.
    auto psd_of = [&](const std::vector<float>& v) {
        container_ptr f(kvox_coder_decode(c.get(), v.data()));
        const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(f.get(), kvox_frame_nm));
        return std::vector<float>(nm->psd, nm->psd + nm->npsd);
    };
    // A flat 0 log-amplitude envelope has power 1 at every bin.
    for (float band : {0.2f, 0.9f}) {
        const std::vector<float> psd = psd_of(vector_of(1.0f, 200.0f, 1.0f, band));
        // Below 500 Hz the voiced PSD reads -30 for both band values 0.2 and 0.9, so those low
        // bins do not follow the band value.
        for (int k = 0; k < c->npsd && c->psd_freq[k] < 500.0f; ++k)
            ASSERT_NEAR(psd[k], -30.0f, 0.01f) << band << " at " << k;
    }
    const std::vector<float> silent = psd_of(vector_of(1.0f, 200.0f, 1.0f, 0.0f));
    for (int k = 0; k < c->npsd; ++k)
        if (c->psd_freq[k] > 2000.0f) ASSERT_NEAR(silent[k], -382.3f, 0.1f) << k;
    // Unvoiced, all bands 1: the noise power is the envelope power.
    const std::vector<float> full = psd_of(vector_of(0.0f, 0.0f, 0.0f, 1.0f));
    for (int k = 0; k < c->npsd; ++k) ASSERT_NEAR(full[k], 0.0f, 1e-4f) << k;
    // Non-finite envelope elements read as 0.
    std::vector<float> v = vector_of(0.0f, 0.0f, 0.0f, 1.0f);
    v[10] = NAN;
    v[20] = INFINITY;
    // NaN at coefficient 10 and infinity at 20 must give a PSD equal element for element to the
    // all-zero envelope's.
    EXPECT_EQ(psd_of(v), full);
}

TEST(KvoxCoderDecode, NonFiniteBandElementReadsAsZero) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    // b differs from a only in band element 70, which is 0 in b instead of NaN.
    std::vector<float> a = vector_of(0.0f, 0.0f, 0.0f, 1.0f), b = a;
    a[70] = NAN;
    b[70] = 0.0f;
    container_ptr fa(kvox_coder_decode(c.get(), a.data()));
    container_ptr fb(kvox_coder_decode(c.get(), b.data()));
    const auto* na = static_cast<const kvox_nm*>(kvox_container_get(fa.get(), kvox_frame_nm));
    const auto* nb = static_cast<const kvox_nm*>(kvox_container_get(fb.get(), kvox_frame_nm));
    EXPECT_EQ(std::vector<float>(na->psd, na->psd + na->npsd),
              std::vector<float>(nb->psd, nb->psd + nb->npsd));
}

namespace {

// Encode's result is released with std::free, so it must come from a malloc-family allocation.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using vector_ptr = std::unique_ptr<float[], free_deleter>;

// Builds a frame with the coder's nchannel and npsd, sets f0 and fills every PSD point with one
// level. The frame has no vtmagn, which FramesItCannotReadGiveNull relies on.
container_ptr noise_frame(const kvox_coder* c, float f0, float level) {
    container_ptr f(kvox_frame_new(0, c->nchannel, 0, c->npsd));
    kvox_container_set_float(f.get(), kvox_frame_f0, f0);
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(f.get(), kvox_frame_nm));
    for (int k = 0; k < nm->npsd; ++k) nm->psd[k] = level;
    return f;
}

} // namespace

TEST(KvoxCoderEncode, UnvoicedFramesAndNoiseLevels) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    // f0 0 and -40 both encode as unvoiced: voicing 0, rd 0 and every band 1.
    for (float f0 : {0.0f, -40.0f}) {
        container_ptr f = noise_frame(c.get(), f0, -120.0f);
        vector_ptr v(kvox_coder_encode(c.get(), f.get()));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_EQ(v[1], f0); // a negative f0 is kept as it was
        EXPECT_EQ(v[2], 0.0f);
        for (int b = 67; b < 72; ++b) EXPECT_EQ(v[b], 1.0f) << b;
        // A -120 dB level alone, at every envelope point.
        for (int k = 3; k < 67; ++k) EXPECT_NEAR(v[k], -13.82f, 0.01f) << k;
    }
    container_ptr low = noise_frame(c.get(), 0.0f, -60.0f);
    container_ptr high = noise_frame(c.get(), 0.0f, -40.0f);
    vector_ptr a(kvox_coder_encode(c.get(), low.get()));
    vector_ptr b(kvox_coder_encode(c.get(), high.get()));
    // 20 dB more noise raises each coefficient by 20 / 20 * ln 10 ≈ 2.3026, so coefficients are
    // natural-log amplitudes. Likewise -120 dB gives -6 * ln 10 ≈ -13.82.
    for (int k = 3; k < 67; ++k) EXPECT_NEAR(b[k] - a[k], 2.3026f, 1e-3f) << k;
}

TEST(KvoxCoderEncode, FramesItCannotReadGiveNull) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    // f0 200 makes the frame voiced, so encode needs a vtmagn; with none it returns null.
    container_ptr no_vtmagn = noise_frame(c.get(), 200.0f, -120.0f);
    kvox_container_set_float(no_vtmagn.get(), kvox_frame_rd, 1.0f);
    EXPECT_EQ(kvox_coder_encode(c.get(), no_vtmagn.get()), nullptr);
    // A 10-element vtmagn also fails, since it does not match the coder's 1025 bins.
    kvox_container_set_array(no_vtmagn.get(), kvox_frame_vtmagn, kvox_array_new(10));
    EXPECT_EQ(kvox_coder_encode(c.get(), no_vtmagn.get()), nullptr);
    // A frame whose PSD has 128 points instead of the coder's 256 is refused.
    container_ptr other_npsd(kvox_frame_new(0, 4, 0, 128));
    EXPECT_EQ(kvox_coder_encode(c.get(), other_npsd.get()), nullptr);
}

TEST(KvoxCoderRoundTrip, DecodeThenEncodeKeepsSourceAndEnvelope) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    struct trip_case {
        float voicing, f0, rd;
    };
    for (const trip_case& t : {trip_case{1.0f, 200.0f, 1.0f}, trip_case{1.0f, 110.0f, 0.6f},
                               trip_case{0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << t.f0);
        std::vector<float> v = vector_of(t.voicing, t.f0, t.rd, 0.3f);
        // Coefficients 3..7 ramp from -1.1 to 0.1 and the rest cycle through 0, 0.02 and 0.04,
        // giving a shaped low end to recover.
        for (int j = 3; j < 67; ++j)
            v[j] = j < 8 ? -2.0f + 0.3f * static_cast<float>(j) : 0.02f * static_cast<float>(j % 3);
        // Unvoiced frames encode every band as 1, so the input uses 1 too and the band values
        // compare like with like.
        if (t.voicing == 0.0f)
            for (int b = 67; b < 72; ++b) v[b] = 1.0f;
        container_ptr f(kvox_coder_decode(c.get(), v.data()));
        vector_ptr back(kvox_coder_encode(c.get(), f.get()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back[0], t.voicing);
        EXPECT_EQ(back[1], t.f0);
        // rd comes back only for voiced frames; unvoiced ones encode rd as 0.
        EXPECT_EQ(back[2], t.voicing > 0.0f ? t.rd : 0.0f);
        // Tolerance from the first run (largest difference 0.066, in the voiced
        // low band where the decoder fixes the aperiodicity).
        for (int j = 3; j < 67; ++j) EXPECT_NEAR(back[j], v[j], 0.08f) << j;
    }
}

TEST(KvoxCoderDecodeHarmonic, HarmonicModelInsteadOfEnvelopeAndPhases) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    // Unvoiced: the same frame as the envelope decoder.
    const std::vector<float> u = vector_of(0.0f, 150.0f, 1.0f, 1.0f);
    container_ptr a(kvox_coder_decode(c.get(), u.data()));
    container_ptr b(kvox_coder_decode_harmonic(c.get(), u.data()));
    const auto* na = static_cast<const kvox_nm*>(kvox_container_get(a.get(), kvox_frame_nm));
    const auto* nb = static_cast<const kvox_nm*>(kvox_container_get(b.get(), kvox_frame_nm));
    EXPECT_EQ(std::vector<float>(na->psd, na->psd + na->npsd),
              std::vector<float>(nb->psd, nb->psd + nb->npsd));
    EXPECT_EQ(kvox_scalar_float(kvox_container_get(b.get(), kvox_frame_f0)), 0.0f);
    EXPECT_EQ(static_cast<const kvox_hm*>(kvox_container_get(b.get(), kvox_frame_hm))->count, 0);

    std::vector<float> v = vector_of(1.0f, 300.0f, 1.0f, 0.2f);
    for (int j = 3; j < 67; ++j) v[j] = -0.03f * static_cast<float>(j);
    // At f0 300 the harmonic decoder fills hm directly and leaves vtmagn and vsphse absent.
    container_ptr f(kvox_coder_decode_harmonic(c.get(), v.data()));
    const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(f.get(), kvox_frame_hm));
    ASSERT_NE(hm, nullptr);
    EXPECT_EQ(hm->count, 73); // trunc(22050 / 300)
    EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vtmagn), nullptr);
    EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vsphse), nullptr);
    bool beyond_pi = false;
    // Every amplitude and phase must be finite, and at least one phase must lie outside ±pi.
    for (int i = 0; i < hm->count; ++i) {
        ASSERT_TRUE(std::isfinite(hm->amplitudes[i]) && std::isfinite(hm->phases[i])) << i;
        beyond_pi = beyond_pi || std::fabs(hm->phases[i]) > 3.14159265f;
    }
    EXPECT_TRUE(beyond_pi); // sums of three phases, left unwrapped
}
