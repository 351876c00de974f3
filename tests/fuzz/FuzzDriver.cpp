// Replays a corpus through a fuzz entry point: every regular file below the
// folders (or the files) given on the command line, plus a few mutations of
// each (truncations and flipped bytes), so the ctest run covers more than the
// seeds without a fuzzing engine.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
void runOne (std::vector<uint8_t> bytes)
{
    LLVMFuzzerTestOneInput (bytes.data(), bytes.size());

    for (size_t cut : { bytes.size() / 2, bytes.size() / 3, size_t (1) })
        if (cut < bytes.size())
            LLVMFuzzerTestOneInput (bytes.data(), cut);

    uint32_t state = 12345;
    for (int round = 0; round < 16 && ! bytes.empty(); ++round)
    {
        state = state * 1103515245u + 12345u;
        bytes[(state >> 8) % bytes.size()] ^= uint8_t (1u << (state % 8));
        LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
    }
}

void runFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    runOne (std::move (bytes));
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerTestOneInput (nullptr, 0);
    int files = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::filesystem::path p (argv[i]);
        if (std::filesystem::is_directory (p))
        {
            for (auto& entry : std::filesystem::recursive_directory_iterator (p))
                if (entry.is_regular_file())
                {
                    runFile (entry.path());
                    ++files;
                }
        }
        else if (std::filesystem::is_regular_file (p))
        {
            runFile (p);
            ++files;
        }
    }
    std::printf ("replayed %d corpus files\n", files);
    return 0;
}
