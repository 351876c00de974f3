#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

/** A bounded map that forgets the least recently used entry first: a recency
    list (most recent first) and a hash map from key to list position. Not
    locked; callers that share one guard it. */
template <typename Key, typename Value>
class LruCache
{
public:
    explicit LruCache (std::size_t capacityToUse)
        : capacity (capacityToUse > 0 ? capacityToUse : 1) {}

    /** A hit becomes the most recent entry. */
    std::optional<Value> get (const Key& key)
    {
        const auto found = positions.find (key);
        if (found == positions.end())
            return std::nullopt;

        entries.splice (entries.begin(), entries, found->second);
        return found->second->second;
    }

    /** A key already present gets the new value and becomes the most recent;
        otherwise, at capacity, the least recent entry goes first. */
    void put (const Key& key, Value value)
    {
        if (const auto found = positions.find (key); found != positions.end())
        {
            found->second->second = std::move (value);
            entries.splice (entries.begin(), entries, found->second);
            return;
        }

        if (entries.size() >= capacity)
        {
            positions.erase (entries.back().first);
            entries.pop_back();
        }

        entries.emplace_front (key, std::move (value));
        positions.emplace (key, entries.begin());
    }

    bool contains (const Key& key) const { return positions.find (key) != positions.end(); }
    std::size_t size() const noexcept { return entries.size(); }
    std::size_t getCapacity() const noexcept { return capacity; }

private:
    using Entry = std::pair<Key, Value>;

    std::size_t capacity;
    std::list<Entry> entries;
    std::unordered_map<Key, typename std::list<Entry>::iterator> positions;
};
