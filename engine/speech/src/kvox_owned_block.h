// Owners for blocks from the checked C allocator, so that scratch arrays
// are released on every path out of a routine, unwinding included.
#pragma once

#include <cstdlib>
#include <memory>

struct kvox_free_deleter {
    void operator()(void* p) const { std::free(p); }
};

template <typename T> using kvox_owned = std::unique_ptr<T[], kvox_free_deleter>;
