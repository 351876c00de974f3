// coder-dump [f0] [voicing]: prints the grids of the front end's coder
// (64 envelope values, 5 bands, 1025 bins) and the vtmagn and noise PSD of a
// vector with a gently falling envelope decoded at that f0.
#include "speech/kvox_coder.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Prints the name and the count, then the values eight to an indented line in %.6g.
void print_array(const char* name, const float* a, int n) {
    std::printf("%s (%d):", name, n);
    for (int i = 0; i < n; ++i)
        std::printf("%s%.6g", i % 8 == 0 ? "\n  " : " ", a[i]);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // strtof returns 0 for a non-numeric argument, with no error shown.
    const float f0 = argc > 1 ? std::strtof(argv[1], nullptr) : 200.0f;
    const float voicing = argc > 2 ? std::strtof(argv[2], nullptr) : 1.0f;
    kvox_conf_options* o = kvox_conf_options_new();
    o->npsd = 128;
    o->maxnhare = 5;
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nspec, 1025);
    kvox_coder* c = kvox_coder_new(conf, 64, 5);
    kvox_container_free(conf);
    if (c == nullptr) {
        std::fprintf(stderr, "coder-dump: the conf gives no coder\n");
        return 1;
    }
    print_array("psd_freq", c->psd_freq, c->npsd);
    print_array("mel_freq", c->mel_freq, c->nfft / 2 + 1);
    print_array("bin_freq", c->bin_freq, c->nfft / 2 + 1);
    print_array("band_edge", c->band_edge, c->nband + 1);

    // The layout filled here is [0] voicing, [1] f0, [2] 1, then ncoef envelope values falling by
    // 0.04 each (0 to -2.52 for 64), then nband values rising by 0.15 (0.2, 0.35, 0.5, 0.65, 0.8
    // for 5). The feature count must cover 3 + ncoef + nband.
    std::vector<float> v(static_cast<size_t>(kvox_coder_feature_count(c)), 0.0f);
    v[0] = voicing;
    v[1] = f0;
    v[2] = 1.0f;
    for (int j = 0; j < c->ncoef; ++j)
        v[3 + j] = -0.04f * static_cast<float>(j);
    for (int b = 0; b < c->nband; ++b)
        v[3 + c->ncoef + b] = 0.2f + 0.15f * static_cast<float>(b);
    kvox_container* f = kvox_coder_decode(c, v.data());
    // The frame may have no vtmagn entry, so the pointer is checked before printing.
    if (const auto* vt = static_cast<const float*>(kvox_container_get(f, kvox_frame_vtmagn)))
        print_array("vtmagn", vt, kvox_array_length(vt));
    else
        std::printf("vtmagn: none (unvoiced)\n");
    const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(f, kvox_frame_nm));
    print_array("psd", nm->psd, nm->npsd);
    kvox_container_free(f);
    kvox_coder_free(c);
    return 0;
}
