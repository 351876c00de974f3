#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tovek {

// How a finished temporary file takes the place of its target.
enum class atomic_commit {
    replace,      // rename over whatever stands at the path
    keep_existing // link into place; fails if the path was taken meanwhile
};

// Writes a file so that a reader never sees it half-written: `fill` writes
// into a fresh temporary file beside `path` (mode 0644), which then takes the
// path's place. On any failure the temporary file is removed and nothing at
// `path` changes.
bool write_file_atomically(const std::string& path, const std::function<bool(std::FILE*)>& fill,
                           atomic_commit commit = atomic_commit::replace);

} // namespace tovek
