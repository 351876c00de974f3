// Numeric conventions of the engine: exact float-to-integer conversions,
// the shared pseudo-random generator and the checked C allocator.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Truncation toward zero. NaN and any value whose truncation leaves the
// 32-bit range give INT32_MIN, as the x86 conversion instruction does; a
// plain static_cast would be undefined behaviour there.
inline int32_t dsp_trunc_i32(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int32_t dsp_trunc_i32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Unsigned truncation as the 32-bit x86 code does it: values of 2^31 and
// above are shifted down by 2^31 before the signed conversion, and the top
// bit is added back afterwards with wrap-around (NaN included).
inline uint32_t dsp_trunc_u32(float v) {
    const bool high = !(v < 2147483648.0f);
    const float shifted = v >= 2147483648.0f ? v - 2147483648.0f : v;
    uint32_t r = static_cast<uint32_t>(dsp_trunc_i32(shifted));
    if (high) r += 0x80000000u;
    return r;
}

// Floor, ceiling and rounding with halves away from zero, with the same
// out-of-range result as the truncations they are built on.
inline int32_t dsp_floor_i32(float v) {
    return dsp_trunc_i32(std::floor(static_cast<double>(v)));
}
inline int32_t dsp_floor_i32(double v) {
    return dsp_trunc_i32(std::floor(v));
}
inline int32_t dsp_ceil_i32(float v) {
    return dsp_trunc_i32(std::ceil(static_cast<double>(v)));
}
inline int32_t dsp_ceil_i32(double v) {
    return dsp_trunc_i32(std::ceil(v));
}
inline int32_t dsp_round_i32(float v) {
    return dsp_trunc_i32(std::round(static_cast<double>(v)));
}
inline int32_t dsp_round_i32(double v) {
    return dsp_trunc_i32(std::round(v));
}

// The engine's one generator for "rand": the Microsoft C runtime's linear
// congruential sequence, values 0..32767. Each thread has its own state,
// starting at 1; nothing seeds it.
int dsp_rand();

// Checked C allocation: the result is released with free(). Failure throws
// std::bad_alloc; a zero-size request still yields a block free() accepts.
void* dsp_alloc(size_t bytes);
void* dsp_alloc_zeroed(size_t count, size_t size);
void* dsp_realloc(void* block, size_t bytes);

// Typed helpers over dsp_alloc for arrays of n elements (n < 0 counts as 0).
template <typename T> inline T* dsp_alloc_array(int32_t n) {
    return static_cast<T*>(dsp_alloc(n > 0 ? static_cast<size_t>(n) * sizeof(T) : 0));
}
template <typename T> inline T* dsp_alloc_array_zeroed(int32_t n) {
    return static_cast<T*>(dsp_alloc_zeroed(n > 0 ? static_cast<size_t>(n) : 0, sizeof(T)));
}
template <typename T> inline T* dsp_realloc_array(T* block, int32_t n) {
    return static_cast<T*>(dsp_realloc(block, n > 0 ? static_cast<size_t>(n) * sizeof(T) : 0));
}
