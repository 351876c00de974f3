// Checks the language-data prefix taken from CLF_DIR / CLFPP_DIR, which are
// read once per process: ctest runs this program once per environment.
// Usage: clf_data_dir_check <file name the resource "x.txt" must open>
#include "clf/resource.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <expected file name>\n", argv[0]);
        return 2;
    }
    const std::string expected = argv[1];
    const auto dir =
        std::filesystem::temp_directory_path() / ("clf-data-dir-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s (expected file '%s')\n", what, expected.c_str());
            ++failures;
        }
    };

    clf::file_resource x("x", "x.txt");
    check(x.full_path() == expected, "prefix followed directly by the registered path");
    check(!x.load(), "nothing opens before the file exists");

    // Decoys: the names a wrong prefix would open.
    for (const char* decoy : {"x.txt", "C:/data/x.txt", "D:\\d\\/x.txt"}) {
        if (decoy == expected) continue;
        const std::filesystem::path p(decoy);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "decoy\n";
    }
    check(!x.load(), "only the prefixed name is opened");

    const std::filesystem::path target(expected);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ofstream(target) << "x\n";
    check(x.load(), "the prefixed file opens");

    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
