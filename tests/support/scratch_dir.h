// A scratch folder for one test in plain C++ (the engine and language tests
// have no JUCE), removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace test_support
{

class scratch_dir
{
public:
    // mkdtemp makes the folder in one step, so parallel test processes never share one.
    explicit scratch_dir (const std::string& prefix = "atelier-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("no scratch folder");
        path_ = pattern;
    }
    ~scratch_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path_, ignored);
    }
    scratch_dir (const scratch_dir&) = delete;
    scratch_dir& operator= (const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file (const std::string& name) const { return (path_ / name).string(); }

    // Writes the bytes as they are and returns the file's full path.
    std::string write (const std::string& name, const std::string& bytes) const
    {
        const std::string target = file (name);
        std::ofstream out (target, std::ios::binary | std::ios::trunc);
        if (! out)
            throw std::runtime_error ("cannot write " + target);
        out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
        return target;
    }

private:
    std::filesystem::path path_;
};

} // namespace test_support
