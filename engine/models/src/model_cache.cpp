/*
 * A map from integer-vector keys to float vectors behind one mutex; every member takes the lock,
 * and find copies the stored value out, so callers hold no reference into the map.
 */
#include "models/model_cache.h"

namespace tovek::nn {

// Starts with at least 8 buckets and rehashes once there are more entries than buckets.
model_cache::model_cache() : entries_(8) {
    entries_.max_load_factor(1.0f);
}

uint32_t model_cache::hash_key(const std::vector<int32_t>& key) {
    uint32_t h = 0;
    // XORs each element shifted by its position modulo 32; {1, 1} gives 1 ^ 2 = 3, and elements 32
    // places apart share a shift.
    for (size_t i = 0; i < key.size(); ++i) h ^= static_cast<uint32_t>(key[i]) << (i % 32);
    return h;
}

bool model_cache::find(std::vector<int32_t> key, std::vector<float>& out) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    out = it->second;
    return true;
}

void model_cache::insert(std::vector<int32_t> key, std::vector<float> value) {
    std::lock_guard<std::mutex> hold(lock_);
    // A repeated key replaces the stored value.
    entries_.insert_or_assign(std::move(key), std::move(value));
}

std::size_t model_cache::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.size();
}

std::size_t model_cache::bucket_count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.bucket_count();
}

} // namespace tovek::nn
