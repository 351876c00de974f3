// The project's own test voice, made by the build into <build>/test-voices.
// Test binaries that use it call atelier_use_test_voice in CMake.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace atelier::testing
{

// The folder holding "atelier-test/voice.nofs" and "atelier-test.folder";
// empty, with the test failed, when the voice was not built.
inline std::string testVoiceDir()
{
    std::string dir;
    if (const char* env = std::getenv ("ATELIER_TEST_VOICE_DIR"); env != nullptr && *env != '\0')
        dir = env;
#ifdef ATELIER_TEST_VOICE_DIR
    if (dir.empty())
        dir = ATELIER_TEST_VOICE_DIR;
#endif
    std::error_code ec;
    if (dir.empty() || ! std::filesystem::is_regular_file (dir + "/atelier-test/voice.nofs", ec)
        || ! std::filesystem::is_directory (dir + "/atelier-test.folder", ec))
    {
        ADD_FAILURE() << "The test voice is missing" << (dir.empty() ? "" : " from " + dir)
                      << ": build the target atelier_test_voice first.";
        return {};
    }
    return dir;
}

// The container form, "<dir>/atelier-test/voice.nofs".
inline std::string testVoiceContainer()
{
    const std::string dir = testVoiceDir();
    return dir.empty() ? std::string() : dir + "/atelier-test/voice.nofs";
}

// The folder form, "<dir>/atelier-test.folder".
inline std::string testVoiceFolder()
{
    const std::string dir = testVoiceDir();
    return dir.empty() ? std::string() : dir + "/atelier-test.folder";
}

} // namespace atelier::testing
