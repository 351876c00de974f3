#include "GuardedJson.h"

namespace GuardedJson
{
int measureDepth (juce::String::CharPointerType text, int limit)
{
    int depth = 0, deepest = 0;
    bool inString = false;

    for (;;)
    {
        const auto c = text.getAndAdvance();

        if (c == 0)
            break;

        if (inString)
        {
            if (c == '\\')
            {
                if (text.getAndAdvance() == 0)
                    break;
            }
            else if (c == '"')
            {
                inString = false;
            }

            continue;
        }

        if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > deepest && (deepest = depth) > limit)
                return limit + 1;
        }
        else if (c == ']' || c == '}')
        {
            depth = std::max (0, depth - 1);
        }
    }

    return deepest;
}

juce::var parse (const juce::String& text)
{
    if (text.isEmpty() || measureDepth (text.getCharPointer()) > maximumDepth)
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}

juce::String readFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maximumFileSize)
        return {};

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    // The stream decides the encoding (UTF-8, or UTF-16 with a byte-order
    // mark) and stops at the size it read, so a trailing zero byte ends the text.
    return stream.readEntireStreamAsString();
}

juce::var parseFile (const juce::File& file)
{
    return parse (readFile (file));
}
} // namespace GuardedJson
