#pragma once

#include <juce_core/juce_core.h>

/** Gathers a writer's many small pieces into large writes, and remembers
    whether any of them failed, for writers that ignore the answers (the
    framework's JSON writer, for one). */
class CheckedWriter final : public juce::OutputStream
{
public:
    explicit CheckedWriter (juce::OutputStream& target)
        : destination (target) {}

    bool write (const void* data, size_t size) override;
    bool writeByte (char byte) override;

    /** Writes what is gathered, then flushes the stream behind. */
    void flush() override;

    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return destination.getPosition() + (juce::int64) used; }

    /** False once any write to the stream behind has failed. */
    bool succeeded() const noexcept { return ok; }

private:
    void writeBuffer();

    juce::OutputStream& destination;
    char buffer[16384];
    size_t used = 0;
    bool ok = true;
};
