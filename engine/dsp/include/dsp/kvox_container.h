// Integer-keyed member table of the speech-model library, with its two
// common member kinds: the 4-byte scalar box and the length-prefixed array.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

// Scalar box: one heap word holding an int or the bits of a float.
using kvox_scalar = uint32_t;

kvox_scalar* kvox_scalar_new(uint32_t value);
kvox_scalar* kvox_scalar_new_int(int32_t value);
kvox_scalar* kvox_scalar_new_float(float value);
void* kvox_scalar_copy(const void* box);
void kvox_scalar_free(void* box);

inline int32_t kvox_scalar_int(const void* box) {
    return std::bit_cast<int32_t>(*static_cast<const kvox_scalar*>(box));
}
inline float kvox_scalar_float(const void* box) {
    return std::bit_cast<float>(*static_cast<const kvox_scalar*>(box));
}
inline void kvox_scalar_set_int(void* box, int32_t value) {
    *static_cast<kvox_scalar*>(box) = std::bit_cast<uint32_t>(value);
}
inline void kvox_scalar_set_float(void* box, float value) {
    *static_cast<kvox_scalar*>(box) = std::bit_cast<uint32_t>(value);
}

// Length-prefixed array: the handle is element 0; the element count sits in
// the word before it.
float* kvox_array_new(int32_t n);
float* kvox_array_copy(const float* a);
void* kvox_array_copy(const void* a);
// Releases the block that starts one word before a; null is ignored.
void kvox_array_free(void* a);

inline int32_t kvox_array_length(const float* a) {
    int32_t n;
    std::memcpy(&n, reinterpret_cast<const unsigned char*>(a) - sizeof(int32_t), sizeof n);
    return n;
}

using kvox_destroy_fn = void (*)(void*);
using kvox_copy_fn = void* (*)(const void*);

struct kvox_container {
    void** members;
    kvox_destroy_fn* destructors;
    kvox_copy_fn* copiers;
    int32_t count;
};

kvox_container* kvox_container_new(int32_t n);

inline void* kvox_container_get(const kvox_container* c, int32_t key) {
    assert(key >= 0);
    return key < c->count ? c->members[key] : nullptr;
}

void kvox_container_set(kvox_container* c, int32_t key, void* member, kvox_destroy_fn destroy,
                        kvox_copy_fn copy);
void kvox_container_remove(kvox_container* c, int32_t key);
kvox_container* kvox_container_copy(const kvox_container* c);
void kvox_container_assign(kvox_container* dst, const kvox_container* src);
void kvox_container_free(kvox_container* c);

// Shorthands for the standard member kinds, stored with their own callbacks.
inline void kvox_container_set_int(kvox_container* c, int32_t key, int32_t value) {
    kvox_container_set(c, key, kvox_scalar_new_int(value), kvox_scalar_free, kvox_scalar_copy);
}
inline void kvox_container_set_float(kvox_container* c, int32_t key, float value) {
    kvox_container_set(c, key, kvox_scalar_new_float(value), kvox_scalar_free, kvox_scalar_copy);
}
inline void kvox_container_set_array(kvox_container* c, int32_t key, float* array) {
    kvox_container_set(c, key, array, kvox_array_free, static_cast<kvox_copy_fn>(kvox_array_copy));
}
