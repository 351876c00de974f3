#include "atomic_file.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tovek {

bool write_file_atomically(const std::string& path, const std::function<bool(std::FILE*)>& fill,
                           atomic_commit commit) {
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    // A voice file is an ordinary file, not the private one mkstemp makes.
    fchmod(fd, 0644);
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    bool ok = fill(f);
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (commit == atomic_commit::replace) {
        if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
        if (!ok) std::remove(tmp.c_str());
    } else {
        // link() refuses an existing target, so a file made meanwhile is kept.
        if (ok) ok = link(tmp.c_str(), path.c_str()) == 0;
        std::remove(tmp.c_str());
    }
    return ok;
}

} // namespace tovek
