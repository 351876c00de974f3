/*
 * Provides a per-thread pseudo-random source and allocation wrappers that never return null: a
 * zero size becomes one byte, and a failed malloc, calloc or realloc throws std::bad_alloc.
 */
#include "dsp/dsp_numeric.h"

#include <cstdlib>
#include <new>

// A linear congruential state seeded with 1 in each thread, so every thread repeats one sequence.
// Bits 16 to 30 give values 0 to 32767.
int dsp_rand() {
    thread_local uint32_t state = 1;
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 32767u);
}

void* dsp_alloc(size_t bytes) {
    void* p = std::malloc(bytes != 0 ? bytes : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* dsp_alloc_zeroed(size_t count, size_t size) {
    if (count == 0 || size == 0) {
        count = 1;
        size = 1;
    }
    void* p = std::calloc(count, size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* dsp_realloc(void* block, size_t bytes) {
    void* p = std::realloc(block, bytes != 0 ? bytes : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
