/*
 * Writes small language data files into a scratch folder and registers them with the clf resource
 * registry under fixed names, so conversions work from a known vocabulary. Each helper writes one
 * file and wraps it in a resource type before adding it: a table, a dictionary, a
 * multi-dictionary, or binary data read as floats. english() and japanese() build full language
 * sets from these helpers. The struct only borrows the scratch folder, which must outlive it.
 */
#pragma once

#include <clf/data_resources.h>
#include <clf/dictionary.h>
#include <clf/resource.h>

#include "ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

// Registers language data written into the scratch folder, replacing what
// an earlier test registered under the same names.
struct FixtureData
{
    const ScratchFolder& scratch;

    std::unique_ptr<clf::resource> file (const std::string& name, const std::string& bytes) const
    {
        // The file is written to clf/<name> in the scratch folder and registered as a file
        // resource under the bare name, pointing at the absolute path.
        const auto path = scratch.write ("clf/" + juce::String (name), bytes).getFullPathName().toStdString();
        return std::make_unique<clf::file_resource> (name, path);
    }

    void table (const std::string& name, const std::string& text, int flags = 2) const
    {
        clf::add_resource (std::make_unique<clf::table_resource> (file (name, text), flags));
    }

    void multidict (const std::string& name, const std::string& text, int layout, int flags = 2) const
    {
        clf::add_resource (std::make_unique<clf::multidict_resource> (std::make_unique<clf::table_resource> (file (name, text), flags), layout));
    }

    void dict (const std::string& name, const std::string& text) const
    {
        clf::add_resource (std::make_unique<clf::dict_resource> (std::make_unique<clf::table_resource> (file (name, text), 2)));
    }

    void halves (const std::string& name, std::initializer_list<std::uint16_t> words) const
    {
        std::string bytes;
        // Each 16-bit word is stored low byte first; for example, 0x1234 becomes byte 0x34
        // followed by 0x12.
        for (auto w : words)
        {
            bytes += static_cast<char> (w & 0xff);
            bytes += static_cast<char> (w >> 8);
        }
        clf::add_resource (std::make_unique<clf::float_resource> (std::make_unique<clf::binary_resource> (file (name, bytes))));
    }

    // A name whose file never exists.
    void absent (const std::string& name) const
    {
        clf::add_resource (std::make_unique<clf::table_resource> (std::make_unique<clf::file_resource> (name, "/nonexistent/" + name), 2));
    }

    // Phones, a pronouncing dictionary and no grapheme-to-phoneme model, so a
    // word outside the dictionary cannot be pronounced.
    void english() const
    {
        table ("english-arpabet-phonemes",
               "hh aspirate\nah vowel\nl liquid\now diphthong\nw semivowel\ner vowel\nd stop\n"
               "k stop\naa vowel\ns fricative\nt stop\n");
        // Holds only HELLO, WORLD, A, SAW and TALK, so any other word, such as tomato, can only be
        // pronounced through a user dictionary.
        multidict ("cmudict",
                   "HELLO  hh ah0 l ow1\nWORLD  w er1 l d\nA  ah0\nSAW  s aa1\nTALK  t aa1 k\n",
                   1,
                   18);
        // The model is registered as absent rather than left out, so a model that an earlier test
        // registered under this name is replaced.
        absent ("english-arpabet-jsm");
    }

    // Kana and romaji tables, phones and a word splitter that never cuts.
    void japanese() const
    {
        dict ("japanese-hira2romaji-dict",
              "\xE3\x81\x82 a\n\xE3\x81\x8B ka\n\xE3\x82\x89 ra\n\xE3\x81\x8A o\n\xE3\x81\x91 ke\n"
              "\xE3\x81\x9F ta\n\xE3\x81\xAB ni\n\xE3\x81\xBB ho\n\xE3\x82\x93 n\n\xE3\x81\x84 i\n");
        dict ("japanese-kata2romaji-dict", "\xE3\x82\xAB ka\n");
        dict ("japanese-sute2romaji-dict", "\xE3\x81\xA3 tsu\n");
        table ("japanese-romaji-phonemes",
               "a vowel\ni vowel\nu vowel\ne vowel\no vowel\nk stop\nt stop\nr liquid\nn nasal\n"
               "h fricative\nN coda\ncl coda\nsil silence\n");
        multidict ("japanese-romaji-dict",
                   "ka k a\nra r a\no o\nke k e\nta t a\nni n i\nho h o\nn N\ni i\na a\ncl cl\n",
                   0);
        table ("japanese-romaji-jsm", "true true 2 2\n2 2\nx 1\nk 1\n# 1\nx,k 1\n");
        table ("japanese-kanji-jsm", "true true 2 2\n2 2\nx 1\nk 1\n# 1\nx,k 1\n");
        halves ("japanese-tokenizer", { 0, 0, 0, 0, 0, 0, 0, 0 });
    }
};
