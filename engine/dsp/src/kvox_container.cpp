/*
 * Heap-boxed 32-bit scalars, length-prefixed float arrays, and a growable keyed container in which
 * each slot pairs a member with its destroy and copy functions. Slots without a copier hold
 * borrowed pointers: copies and assignments share them and give the copy no destructor. Slots with
 * a copier are deep-copied, and their members are owned. The void* copy and free forms exist so
 * these types can be stored as slot functions.
 */
#include "dsp/kvox_container.h"

#include "dsp/dsp_numeric.h"

#include <cstdlib>
#include <cstring>

kvox_scalar* kvox_scalar_new(uint32_t value) {
    auto* box = static_cast<kvox_scalar*>(dsp_alloc(sizeof(kvox_scalar)));
    *box = value;
    return box;
}

// Both the int and float forms keep the exact bits in the uint32 box through bit_cast, so -1 is
// stored as 0xFFFFFFFF.
kvox_scalar* kvox_scalar_new_int(int32_t value) {
    return kvox_scalar_new(std::bit_cast<uint32_t>(value));
}

kvox_scalar* kvox_scalar_new_float(float value) {
    return kvox_scalar_new(std::bit_cast<uint32_t>(value));
}

void* kvox_scalar_copy(const void* box) {
    return kvox_scalar_new(*static_cast<const kvox_scalar*>(box));
}

void kvox_scalar_free(void* box) {
    std::free(box);
}

namespace {

// The block starts one word before element 0.
void* array_block(const float* a) {
    return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(a)) - sizeof(int32_t);
}

} // namespace

// Allocates one zeroed block of n + 1 four-byte words: word 0 holds n and the caller gets word 1.
// For n = 3 the block is 16 bytes and element 0 sits 4 bytes in. A negative n becomes an empty
// array when asserts are off.
float* kvox_array_new(int32_t n) {
    assert(n >= 0);
    if (n < 0) n = 0;
    auto* block = static_cast<unsigned char*>(dsp_alloc_zeroed(static_cast<size_t>(n) + 1, 4));
    std::memcpy(block, &n, sizeof n);
    return reinterpret_cast<float*>(block + sizeof(int32_t));
}

float* kvox_array_copy(const float* a) {
    const int32_t n = kvox_array_length(a);
    float* copy = kvox_array_new(n);
    if (n > 0) std::memcpy(copy, a, static_cast<size_t>(n) * sizeof(float));
    return copy;
}

void* kvox_array_copy(const void* a) {
    return kvox_array_copy(static_cast<const float*>(a));
}

// Only pointers from kvox_array_new can be freed here, since their block starts one word earlier.
void kvox_array_free(void* a) {
    if (a == nullptr) return;
    std::free(array_block(static_cast<const float*>(a)));
}

kvox_container* kvox_container_new(int32_t n) {
    assert(n >= 0);
    if (n < 0) n = 0;
    auto* c = static_cast<kvox_container*>(dsp_alloc(sizeof(kvox_container)));
    c->members = dsp_alloc_array_zeroed<void*>(n);
    c->destructors = dsp_alloc_array_zeroed<kvox_destroy_fn>(n);
    c->copiers = dsp_alloc_array_zeroed<kvox_copy_fn>(n);
    c->count = n;
    return c;
}

// A key at or past count grows all three arrays to key + 1 with empty slots, so setting key 5 in a
// 3-slot container leaves slots 3 and 4 null. The new functions replace the old ones even when
// member is unchanged.
void kvox_container_set(kvox_container* c, int32_t key, void* member, kvox_destroy_fn destroy,
                        kvox_copy_fn copy) {
    assert(key >= 0);
    if (key >= c->count) {
        const int32_t n = key + 1;
        c->members = dsp_realloc_array(c->members, n);
        c->destructors = dsp_realloc_array(c->destructors, n);
        c->copiers = dsp_realloc_array(c->copiers, n);
        for (int32_t k = c->count; k < n; ++k) {
            c->members[k] = nullptr;
            c->destructors[k] = nullptr;
            c->copiers[k] = nullptr;
        }
        c->count = n;
    }
    void* old = c->members[key];
    // Storing the member the slot already holds must not release it.
    if (old != nullptr && old != member) {
        if (c->destructors[key] != nullptr) c->destructors[key](old);
    }
    c->members[key] = member;
    c->destructors[key] = destroy;
    c->copiers[key] = copy;
}

void kvox_container_remove(kvox_container* c, int32_t key) {
    assert(key >= 0);
    if (key >= c->count || c->members[key] == nullptr) return;
    if (c->destructors[key] != nullptr) c->destructors[key](c->members[key]);
    c->members[key] = nullptr;
    c->destructors[key] = nullptr;
    c->copiers[key] = nullptr;
}

// A copier slot with a member gets a fresh copy and keeps both functions. A copier slot without a
// member stays empty. A copier-less slot receives the pointer but no destructor.
kvox_container* kvox_container_copy(const kvox_container* c) {
    kvox_container* copy = kvox_container_new(c->count);
    for (int32_t k = 0; k < c->count; ++k) {
        void* member = c->members[k];
        if (c->copiers[k] == nullptr) {
            copy->members[k] = member; // shared, released only by its owner
        } else if (member != nullptr) {
            copy->members[k] = c->copiers[k](member);
            copy->destructors[k] = c->destructors[k];
            copy->copiers[k] = c->copiers[k];
        }
    }
    return copy;
}

// dst keeps its count, which may exceed src's. Each dst slot is removed, running its destructor,
// before src is copied in by the rules of kvox_container_copy.
void kvox_container_assign(kvox_container* dst, const kvox_container* src) {
    // Emptying dst first would lose every member of a self-assignment.
    if (dst == src) return;
    for (int32_t k = 0; k < dst->count; ++k) kvox_container_remove(dst, k);
    for (int32_t k = 0; k < src->count; ++k) {
        void* member = src->members[k];
        if (member == nullptr) continue;
        if (src->copiers[k] != nullptr)
            kvox_container_set(dst, k, src->copiers[k](member), src->destructors[k],
                               src->copiers[k]);
        else
            kvox_container_set(dst, k, member, nullptr, nullptr);
    }
}

void kvox_container_free(kvox_container* c) {
    if (c == nullptr) return;
    for (int32_t k = 0; k < c->count; ++k)
        if (c->destructors[k] != nullptr) c->destructors[k](c->members[k]);
    std::free(c->members);
    std::free(c->destructors);
    std::free(c->copiers);
    std::free(c);
}
