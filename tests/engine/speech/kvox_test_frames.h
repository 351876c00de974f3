// Small builders of speech-model frames for the kernel tests.
#pragma once

#include "dsp/kvox_container.h"
#include "dsp/kvox_frame.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace kvox_test {

// Lets container_ptr free its container through kvox_container_free when the pointer goes out of
// scope.
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

// Frees a block with std::free, so it suits only memory from the malloc family.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Copies v into a new kvox array of the same length.
inline float* array_of(const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

// The length comes from the kvox array itself. A null array, as returned for an absent key, gives
// an empty vector instead of a read through null.
inline std::vector<float> vector_of(const float* a) {
    if (a == nullptr) return {};
    return std::vector<float>(a, a + kvox_array_length(a));
}

inline void set_array(kvox_container* f, int32_t key, const std::vector<float>& v) {
    kvox_container_set_array(f, key, array_of(v));
}

inline std::vector<float> get_array(const kvox_container* f, int32_t key) {
    // An absent key comes back as an empty vector, through vector_of's null check.
    return vector_of(static_cast<const float*>(kvox_container_get(f, key)));
}

inline float get_float(const kvox_container* f, int32_t key) {
    return kvox_scalar_float(kvox_container_get(f, key));
}

inline kvox_nm* nm_of(const kvox_container* f) {
    // The noise model is borrowed from the frame and is null when the frame has none.
    return static_cast<kvox_nm*>(kvox_container_get(f, kvox_frame_nm));
}

// A representation-2 frame: f0, rd, a noise model and, when voiced, vtmagn
// and vsphse.
inline container_ptr spectral_frame(float f0, float rd, int32_t nchannel, int32_t npsd,
                                    const std::vector<float>& vtmagn,
                                    const std::vector<float>& vsphse) {
    container_ptr f(kvox_frame_new(0, nchannel, 0, npsd));
    // The harmonic model entry that kvox_frame_new adds is dropped, since the kind-2 frames these
    // tests check carry no kvox_frame_hm.
    kvox_container_remove(f.get(), kvox_frame_hm);
    kvox_container_set_float(f.get(), kvox_frame_f0, f0);
    kvox_container_set_float(f.get(), kvox_frame_rd, rd);
    // An empty vector leaves the key absent, which is how unvoiced frames are built.
    if (!vtmagn.empty()) set_array(f.get(), kvox_frame_vtmagn, vtmagn);
    if (!vsphse.empty()) set_array(f.get(), kvox_frame_vsphse, vsphse);
    return f;
}

} // namespace kvox_test
