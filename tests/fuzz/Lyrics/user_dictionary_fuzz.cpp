// User dictionaries are files a user may edit or damage: whatever a file
// holds, loading must keep the entries sorted and usable, and what is saved
// must load back to the same entries.
#include "Lyrics/DictionaryManager.h"
#include "ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Scratch
{
    Scratch()
        : dicts (makeUniqueTemporaryFolder ("atelier-dictionary-fuzz").getChildFile ("dicts"))
        , manager (dicts)
    {
        dictionary = manager.createDictionary ("english", "arpabet", "fuzz");
    }

    ~Scratch() { dicts.getParentDirectory().deleteRecursively(); }

    juce::File dicts;
    DictionaryManager manager;
    std::shared_ptr<DictionaryManager::UserDictionary> dictionary;
};

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    auto& d = *scratch.dictionary;

    d.getFile().replaceWithData (data, size);
    if (! d.load())
        return 0;

    const auto entries = d.getEntries();
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries.getReference (i);
        check (e.word.isNotEmpty() && e.phonemes.isNotEmpty());
        if (i > 0)
            check (entries.getReference (i - 1).word.compare (e.word) <= 0);
        check (! d.getEntry (e.word).isEmpty());
    }

    check (d.save());
    check (d.load());
    const auto again = d.getEntries();
    check (again.size() == entries.size());
    for (int i = 0; i < entries.size(); ++i)
        check (again.getReference (i).word == entries.getReference (i).word && again.getReference (i).phonemes == entries.getReference (i).phonemes);
    return 0;
}
