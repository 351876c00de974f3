#include "speech/kvox_coder.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;
struct coder_deleter {
    void operator()(kvox_coder* c) const { kvox_coder_free(c); }
};
using coder_ptr = std::unique_ptr<kvox_coder, coder_deleter>;

// The front end's conf: the library defaults at 22050 Hz, nspec set by hand.
container_ptr front_end_conf() {
    kvox_conf_options* o = kvox_conf_options_new();
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nspec, 1025);
    return conf;
}

} // namespace

TEST(KvoxCoder, GridsOfTheFrontEndCoder) {
    container_ptr conf = front_end_conf();
    coder_ptr c(kvox_coder_new(conf.get(), 64, 5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nfft, 2048);
    EXPECT_EQ(kvox_coder_feature_count(c.get()), 72);
    EXPECT_FLOAT_EQ(c->bin_freq[1], 21.533203f);
    EXPECT_EQ(c->bin_freq[1024], 22050.0f);
    ASSERT_EQ(c->npsd, 256);
    EXPECT_EQ(c->psd_freq[0], 0.0f);
    EXPECT_EQ(c->psd_freq[c->npsd - 1], 22050.0f);
    for (int i = 1; i < c->npsd; ++i)
        ASSERT_NEAR(c->psd_freq[i] - c->psd_freq[i - 1], 22050.0f / (c->npsd - 1), 1e-2f);
    const float edges[6] = {0, 4410, 8820, 13230, 17640, 22050};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c->band_edge[i], edges[i]) << i;
    EXPECT_NEAR(c->mel_freq[0], 49.9f, 0.05f);
    for (int i = 1; i < 1025; ++i) ASSERT_GT(c->mel_freq[i], c->mel_freq[i - 1]) << i;
    EXPECT_NEAR(c->mel_freq[1024], 21970.0f, 10.0f);
    EXPECT_LT(c->mel_freq[1024], 22050.0f);

    // Only band_edge depends on the vector sizes.
    coder_ptr d(kvox_coder_new(conf.get(), 32, 4));
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 1025; ++i) ASSERT_EQ(d->mel_freq[i], c->mel_freq[i]);
    EXPECT_EQ(d->band_edge[1], 5512.5f);
}

TEST(KvoxCoder, UnusableConfsGiveNoCoder) {
    struct bad_case {
        const char* what;
        int32_t remove_key;         // -1: none
        int32_t int_key, int_value; // -1: none
        int32_t ncoef, nband;
    };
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
        container_ptr conf = front_end_conf();
        if (c.remove_key >= 0) kvox_container_remove(conf.get(), c.remove_key);
        if (c.int_key >= 0) kvox_container_set_int(conf.get(), c.int_key, c.int_value);
        EXPECT_EQ(kvox_coder_new(conf.get(), c.ncoef, c.nband), nullptr) << c.what;
    }
    // A member under a key that is not a scalar box.
    container_ptr conf = front_end_conf();
    kvox_container_set_array(conf.get(), kvox_conf_nspec, kvox_array_new(1));
    EXPECT_EQ(kvox_coder_new(conf.get(), 64, 5), nullptr);
    kvox_coder_free(nullptr);
}
