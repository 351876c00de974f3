/*
 * Checks that StderrLogger writes each message to standard error as UTF-8 followed by a line feed,
 * both when called directly and when installed as the framework's current logger. CapturedStderr
 * points descriptor 2 at a temporary file for as long as it lives. finish() restores the original
 * descriptor and returns the captured bytes, so each test logs between building the capture and
 * calling finish().
 */
#include "Application/Base/StderrLogger.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

// Points file descriptor 2 at a temporary file while alive.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        file = makeUniqueTemporaryFile ("atelier-stderr", ".txt");
        // Flushing before the dup sends anything already buffered in stderr to the original
        // destination rather than into the capture file.
        std::fflush (stderr);
        saved = ::dup (2);
        target = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
        if (target != nullptr)
            ::dup2 (::fileno (target), 2);
    }

    ~CapturedStderr()
    {
        restore();
        file.deleteFile();
    }

    bool isValid() const { return saved >= 0 && target != nullptr; }

    std::string finish()
    {
        restore();
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

private:
    // Both branches reset their member after use, so finish() followed by the destructor restores
    // and closes only once.
    void restore()
    {
        if (saved >= 0)
        {
            // Pushes pending stdio output into the capture file before descriptor 2 is pointed
            // back.
            std::fflush (stderr);
            ::dup2 (saved, 2);
            ::close (saved);
            saved = -1;
        }
        if (target != nullptr)
        {
            std::fclose (target);
            target = nullptr;
        }
    }

    juce::File file;
    int saved = -1;
    std::FILE* target = nullptr;
};

} // namespace

TEST (StderrLogger, WritesEachMessageAsUtf8FollowedByALineFeed)
{
    StderrLogger logger;
    CapturedStderr captured;
    ASSERT_TRUE (captured.isValid());

    logger.logMessage (juce::String::fromUTF8 ("h\xc3\xa9llo"));
    logger.logMessage ("");
    logger.logMessage ("WARNING: two\nlines");

    EXPECT_EQ (captured.finish(), "h\xc3\xa9llo\n\nWARNING: two\nlines\n");
}

TEST (StderrLogger, ReceivesTheFrameworkLogWhenCurrent)
{
    StderrLogger logger;
    CapturedStderr captured;
    ASSERT_TRUE (captured.isValid());

    // Putting the previous logger back before logger goes out of scope keeps the framework from
    // holding a pointer to a destroyed object.
    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&logger);
    juce::Logger::writeToLog ("through the framework");
    juce::Logger::setCurrentLogger (previous);

    EXPECT_EQ (captured.finish(), "through the framework\n");
}
