#include "speech/kvox_coder.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_fast.h"

#include <cstdlib>
#include <memory>

namespace {

// Largest spectral grid accepted from voice data; far above any real voice.
constexpr int32_t k_max_bins = 1 << 22;

const void* scalar_member(const kvox_container* conf, int32_t key) {
    const void* box = kvox_container_get(conf, key);
    if (box == nullptr || conf->destructors[key] != kvox_scalar_free) return nullptr;
    return box;
}

struct coder_deleter {
    void operator()(kvox_coder* c) const { kvox_coder_free(c); }
};

} // namespace

kvox_coder* kvox_coder_new(const kvox_container* conf, int32_t ncoef, int32_t nband) {
    if (conf == nullptr) return nullptr;
    const int32_t keys[6] = {kvox_conf_fnyq, kvox_conf_nchannel, kvox_conf_maxnhare,
                             kvox_conf_npsd, kvox_conf_nspec,    kvox_conf_lipradius};
    const void* box[6];
    for (int i = 0; i < 6; ++i) {
        box[i] = scalar_member(conf, keys[i]);
        if (box[i] == nullptr) return nullptr;
    }
    const float fnyq = kvox_scalar_float(box[0]);
    const int32_t nchannel = kvox_scalar_int(box[1]);
    const int32_t maxnhare = kvox_scalar_int(box[2]);
    const int32_t npsd = kvox_scalar_int(box[3]);
    const int32_t nspec = kvox_scalar_int(box[4]);
    const float lipradius = kvox_scalar_float(box[5]);
    if (nspec < 2 || nspec > k_max_bins || npsd < 2 || npsd > k_max_bins || nband < 1 ||
        nband > k_max_bins || ncoef < 1 || nchannel < 1 || maxnhare < 0)
        return nullptr;

    std::unique_ptr<kvox_coder, coder_deleter> c(
        static_cast<kvox_coder*>(dsp_alloc_zeroed(1, sizeof(kvox_coder))));
    c->ncoef = ncoef;
    c->nband = nband;
    c->nfft = 2 * nspec - 2;
    c->nchannel = nchannel;
    c->maxnhare = maxnhare;
    c->npsd = npsd;
    c->fnyq = fnyq;
    c->lipradius = lipradius;

    c->bin_freq = dsp_alloc_array_zeroed<float>(c->nfft);
    const float fnfft = static_cast<float>(c->nfft);
    for (int32_t i = 0; i < c->nfft; ++i)
        c->bin_freq[i] = ((fnyq * 2.0f) * static_cast<float>(i)) / fnfft;

    c->psd_freq = dsp_alloc_array<float>(npsd);
    const float psd_steps = static_cast<float>(npsd - 1);
    for (int32_t i = 0; i < npsd; ++i) c->psd_freq[i] = (static_cast<float>(i) * fnyq) / psd_steps;

    c->mel_freq = dsp_alloc_array_zeroed<float>(nspec);
    const float m_lo = 779.7906f * dsp_fast_log2(1.0714285f);
    const float m_hi =
        779.7906f * dsp_fast_log2(static_cast<float>(static_cast<double>(fnyq) / 700.0 + 1.0));
    const float fspec = static_cast<float>(nspec);
    for (int32_t i = 0; i < nspec; ++i) {
        const float m = m_lo + (static_cast<float>(i) * (m_hi - m_lo)) / fspec;
        const float p = m / 1125.0f * 1.442695f;
        c->mel_freq[i] = static_cast<float>(700.0 * (static_cast<double>(fast_pow2(p)) - 1.0));
    }

    c->band_edge = dsp_alloc_array<float>(nband + 1);
    const float fband = static_cast<float>(nband);
    for (int32_t i = 0; i <= nband; ++i) c->band_edge[i] = (static_cast<float>(i) * fnyq) / fband;
    return c.release();
}

void kvox_coder_free(kvox_coder* coder) {
    if (coder == nullptr) return;
    std::free(coder->psd_freq);
    std::free(coder->mel_freq);
    std::free(coder->bin_freq);
    std::free(coder->band_edge);
    std::free(coder);
}

int32_t kvox_coder_feature_count(const kvox_coder* coder) {
    return 3 + coder->ncoef + coder->nband;
}
