// The feature vectors a voice database's unit model set gave for the windows
// seen so far, shared by every engine of the database under one mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tovek::nn {

// No capacity limit and no eviction. Nothing else is locked while the mutex
// is held.
class model_cache {
public:
    model_cache();
    model_cache(const model_cache&) = delete;
    model_cache& operator=(const model_cache&) = delete;

    // A copy of the stored value into out; out is left alone on a miss.
    bool find(std::vector<int32_t> key, std::vector<float>& out) const;
    // Stores, or replaces, the value of the key.
    void insert(std::vector<int32_t> key, std::vector<float> value);

    // XOR of each element's bits shifted left by (index mod 32); 0 when empty.
    static uint32_t hash_key(const std::vector<int32_t>& key);

    std::size_t size() const;
    std::size_t bucket_count() const;

private:
    struct key_hash {
        std::size_t operator()(const std::vector<int32_t>& key) const { return hash_key(key); }
    };
    std::unordered_map<std::vector<int32_t>, std::vector<float>, key_hash> entries_;
    mutable std::mutex lock_;
};

} // namespace tovek::nn
