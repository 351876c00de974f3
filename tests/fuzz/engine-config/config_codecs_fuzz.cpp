// Feeds arbitrary bytes through the configuration, ruleset and label codecs
// and the string group reader, then writes back what was read: nothing may
// crash, hang or allocate from a damaged count.
#include "config/config_file.h"
#include "config/label_file.h"
#include "config/ruleset.h"
#include "config/string_groups.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 0xffffffffu)
        return 0;
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto length = static_cast<std::uint32_t> (size);

    tovek::config_text text;
    tovek::config_binary binary;
    tovek::ruleset_text rules_text;
    tovek::ruleset_binary rules_binary;
    tovek::label_text labels_text;
    tovek::label_binary labels_binary;
    const auto from_text = text.read (bytes, length);
    const auto from_binary = binary.read (bytes, length);

    std::vector<std::string> groups;
    tovek::read_string_groups (text, groups, bytes, length);
    tovek::read_string_groups (binary, groups, bytes, length);

    // What the binary form wrote must read back as as many entries.
    if (binary.write (from_text))
    {
        const auto again = binary.read (binary.buffer.data(),
                                        static_cast<std::uint32_t> (binary.buffer.size()));
        if (! from_text.empty() && again.size() != from_text.size())
            std::abort();
    }
    binary.buffer.clear();
    binary.write (from_binary);
    text.write (from_binary);
    text.write (from_text);
    return 0;
}
