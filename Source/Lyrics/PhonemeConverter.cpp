/*
 * Turns the lyrics of a phrase into pronunciation units per note with one language environment,
 * and keeps one converter per language and phoneme set in a locked pool. The constructor makes and
 * loads the environment and keeps the error text when that throws. convertNotes first marks breath
 * notes as explicit phoneme text, then builds one phrase string while recording each note's UTF-8
 * byte offset, and has the environment segment it. It derives how many units each note expects,
 * gives each segmented item to the note whose offset starts at or before it, and hands out the
 * item's records in order. When a note is full, its records move on to later notes that do not
 * begin a word of their own.
 */
#include "Lyrics/PhonemeConverter.h"

#include <clf/char_class.h>
#include <clf/languages.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace
{
// Separators of explicit phoneme text, the text after a leading '.'.
const char* const phonemeSeparators = " \n\r\t";

bool isBreathDigit (juce::juce_wchar c) { return c >= '1' && c <= '9'; }

// "br" + 1..9 or "brl" + 1..9 at the start of the text.
bool isShortBreath (const juce::String& text)
{
    // "brl3" is no short breath, because its third character is 'l' and not a digit.
    return text.length() >= 3 && text.startsWith ("br") && isBreathDigit (text[2]);
}

bool isLongBreath (const juce::String& text)
{
    return text.length() >= 4 && text.startsWith ("brl") && isBreathDigit (text[3]);
}

// A continuation note carries no lyric of its own and extends the previous note's word.
bool isContinuation (const juce::String& text) { return text == "+" || text == "-"; }

bool containsAsciiLetter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    }
    return false;
}

// The byte count is passed explicitly, so the whole std::string is read even if it holds a zero
// byte.
juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

clf::string_list toUtf8 (const juce::StringArray& list)
{
    clf::string_list result;
    result.reserve ((size_t) list.size());
    for (const auto& s : list)
        result.push_back (s.toStdString());
    return result;
}

WordPronunciation toPronunciation (const clf::word_record& record)
{
    WordPronunciation unit;
    unit.word = fromUtf8 (record.text);
    // The record's stress value is kept as the unit's flags.
    unit.flags = (juce::int32) record.stress;
    for (const auto& phoneme : record.phonemes)
        unit.phonemes.add (fromUtf8 (phoneme));
    return unit;
}

// The detail of the language library's own errors names the resource,
// language or phoneme set at fault.
juce::String describeError (const std::exception& e)
{
    juce::String text (e.what());
    std::string detail;
    // Only these three error types carry a detail; any other exception gives just its what() text.
    if (auto* missing = dynamic_cast<const clf::environment::missing_resource_error*> (&e))
        detail = missing->detail;
    else if (auto* language = dynamic_cast<const clf::environment::invalid_language_error*> (&e))
        detail = language->detail;
    else if (auto* phoneSet = dynamic_cast<const clf::environment::invalid_phoneset_error*> (&e))
        detail = phoneSet->detail;
    if (! detail.empty())
        text << " (" << fromUtf8 (detail) << ")";
    return text;
}
} // namespace

//==============================================================================
PhonemeConverter::PhonemeConverter (const juce::String& languageToUse, const juce::String& phoneSetToUse)
    : language (languageToUse)
    , phoneSet (phoneSetToUse)
{
    try
    {
        environment = clf::make_environment (language.toStdString(), phoneSet.toStdString());
        environment->load();
        // Japanese-only options, set after load().
        if (language == "japanese")
        {
            environment->set_bool_option ("resolve_ei_to_ee", false);
            environment->set_bool_option ("resolve_ou_to_oo", false);
            environment->set_bool_option ("isolate_cl_syllable", true);
        }
    }
    catch (const std::exception& e)
    {
        // Without an environment, isUsable() is false, countUnits() returns -1 for ordinary text
        // and convertNotes() returns an empty array.
        environment.reset();
        errorText = describeError (e);
    }
}

PhonemeConverter::~PhonemeConverter() = default;

bool PhonemeConverter::isUsable() const
{
    return environment != nullptr && environment->phones.is_loaded();
}

juce::StringArray PhonemeConverter::explicitPhonemes (const juce::String& text) const
{
    juce::StringArray phonemes;
    // Drops the leading '.', so ".a i" gives the tokens "a" and "i".
    phonemes.addTokens (text.substring (1), phonemeSeparators, "");
    return phonemes;
}

juce::String PhonemeConverter::buildPhraseText (const juce::StringArray& lyrics, juce::Array<int>& offsets) const
{
    offsets.clearQuick();
    juce::StringArray parts;
    int position = 0;

    for (const auto& lyric : lyrics)
    {
        if (isContinuation (lyric))
        {
            offsets.add (position);
            continue;
        }

        // English, or any lyric with an ASCII letter, is set off by blanks; for example, English
        // ["la", "+", "lo"] gives "la lo" with offsets [0, 3, 3], and a continuation takes the
        // offset of the next text.
        const bool spaced = language == "english" || containsAsciiLetter (lyric);
        const bool phonemes = lyric.startsWithChar ('.');

        // No blank at the start, and never two blanks in a row.
        if ((spaced || phonemes) && ! parts.isEmpty() && parts[parts.size() - 1] != " ")
        {
            parts.add (" ");
            ++position;
        }

        if (phonemes)
        {
            // Keeps the place of the note so that the environment sees a word there.
            parts.add ("a");
            offsets.add (position);
            ++position;
        }
        else
        {
            parts.add (lyric);
            offsets.add (position);
            // Offsets count UTF-8 bytes, so Japanese ["か", "き"] gives "かき" with offsets [0, 3].
            position += (int) lyric.getNumBytesAsUTF8();
        }

        if (spaced || phonemes)
        {
            parts.add (" ");
            ++position;
        }
    }

    // Only the trailing blank goes, so no recorded offset changes.
    if (! parts.isEmpty() && parts[parts.size() - 1] == " ")
        parts.remove (parts.size() - 1);

    return parts.joinIntoString ("");
}

int PhonemeConverter::countUnits (const juce::String& text) const
{
    // Breaths count as one unit even without an environment; empty text and continuations count as
    // none.
    if (text.isEmpty() || isContinuation (text))
        return 0;
    if (isShortBreath (text) || isLongBreath (text))
        return 1;
    if (environment == nullptr)
        return -1;

    try
    {
        // Explicit phonemes are counted as the syllables that syllabify() makes of them.
        if (text.startsWithChar ('.'))
            return (int) environment->syllabify (toUtf8 (explicitPhonemes (text))).size();

        clf::text_item item (environment, clf::text_item::word);
        item.text = text.toStdString();
        item.pronounce (false);
        return (int) item.records.size();
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

juce::Array<PronunciationSet> PhonemeConverter::convertNotes (juce::StringArray texts) const
{
    if (environment == nullptr)
        return {};

    // A breath becomes explicit phoneme text: "br3" turns into ".br3", which is syllabified from
    // the token "br3". The long-breath loop cannot prefix it again, because ".br3" does not start
    // with "brl".
    for (auto& text : texts)
        if (isShortBreath (text))
            text = "." + text;
    for (auto& text : texts)
        if (isLongBreath (text))
            text = "." + text;

    juce::Array<int> offsets;
    clf::phrase phrase;
    phrase.environment = environment;
    phrase.text = buildPhraseText (texts, offsets).toStdString();

    try
    {
        // If segmentation throws, no note gets any set.
        phrase.segment (true, true);
    }
    catch (const std::exception&)
    {
        return {};
    }

    const int numNotes = texts.size();
    juce::Array<PronunciationSet> sets;
    std::vector<int> expected ((size_t) numNotes, 0);
    std::vector<int> held ((size_t) numNotes, 0);
    std::vector<bool> wordStart ((size_t) numNotes, false);
    const bool japanese = environment->language == "japanese";

    for (int i = 0; i < numNotes; ++i)
    {
        const auto& text = texts[i];
        sets.add ({ text, {} });

        int count = countUnits (text);
        if (japanese)
        {
            try
            {
                // Text that contains kanji is expected to take exactly one unit, whatever
                // countUnits() says.
                if ((environment->character_classes (text.toStdString()) & (unsigned) clf::char_class::kanji) != 0)
                    count = 1;
            }
            catch (const std::exception&)
            {
            }
        }
        // "+" is expected to take one unit of its own, although countUnits() gives it none.
        if (text == "+")
            count = 1;
        // A continuation limits the previous note to one unit, unless that note is itself "-"; the
        // rest of the word is meant for the continuation.
        if (isContinuation (text) && i > 0 && texts[i - 1] != "-")
            expected[(size_t) i - 1] = 1;
        // A failed count (-1) becomes an expectation of zero.
        expected[(size_t) i] = std::max (count, 0);
        // An empty note counts as a word start, so overflowing units never flow into it.
        wordStart[(size_t) i] = text.isEmpty();
    }

    // Each item belongs to the last note whose text starts at or before it.
    std::vector<int> owners;
    owners.reserve (phrase.items.size());
    int current = 0;
    for (const auto& item : phrase.items)
    {
        if (item.kind == clf::text_item::word && numNotes > 0)
        {
            // Items arrive in text order, so the owner only ever moves forward.
            while (current + 1 < numNotes && offsets[current + 1] <= item.position)
                ++current;
            // A word that starts exactly at a note's offset marks that note as the start of a
            // word, which stops overflow from earlier notes.
            if (offsets[current] == item.position)
                wordStart[(size_t) current] = true;
        }
        owners.push_back (current);
    }

    for (size_t itemIndex = 0; itemIndex < phrase.items.size(); ++itemIndex)
    {
        const auto& item = phrase.items[itemIndex];
        int n = owners[itemIndex];
        if (n >= numNotes)
            continue;

        std::vector<clf::word_record> explicitUnits;
        const std::vector<clf::word_record>* units = &item.records;
        // An explicit-phoneme note takes the syllables of its own phonemes, and not the records of
        // its placeholder word.
        if (texts[n].startsWithChar ('.'))
        {
            try
            {
                explicitUnits = environment->syllabify (toUtf8 (explicitPhonemes (texts[n])));
            }
            catch (const std::exception&)
            {
                continue;
            }
            units = &explicitUnits;
        }
        else if (item.kind != clf::text_item::word)
        {
            // Items that are not words, such as blanks or punctuation, give no units.
            continue;
        }

        for (const auto& record : *units)
        {
            // A full note passes the unit on to the next note that has room, but never past a note
            // that starts a word; if none qualifies, n stops at the last note it reached.
            if (held[(size_t) n] >= expected[(size_t) n])
            {
                while (n + 1 < numNotes && ! wordStart[(size_t) n + 1])
                {
                    ++n;
                    if (held[(size_t) n] < expected[(size_t) n])
                        break;
                }
            }

            if (isContinuation (texts[n]))
            {
                // A continuation takes a unit only while it has room or while a later note still
                // continues the word; otherwise the unit is dropped.
                const bool wanted = held[(size_t) n] < expected[(size_t) n] || (n + 1 < numNotes && ! wordStart[(size_t) n + 1]);
                if (! wanted)
                    continue;
            }

            sets.getReference (n).words.add (toPronunciation (record));
            ++held[(size_t) n];
        }
    }

    return sets;
}

//==============================================================================
PhonemeConverterPool::PhonemeConverterPool() = default;
PhonemeConverterPool::~PhonemeConverterPool() = default;

PhonemeConverter* PhonemeConverterPool::getConverter (const juce::String& language, const juce::String& phoneSet)
{
    // The lock covers both the lookup and the creation, so two threads asking for the same new
    // pair get one converter.
    const juce::ScopedLock sl (lock);

    for (auto* converter : converters)
        if (converter->getLanguage() == language && converter->getPhoneSet() == phoneSet)
            return converter;

    auto converter = std::make_unique<PhonemeConverter> (language, phoneSet);
    // An unusable converter is not kept, so the next request for the pair builds and loads it
    // again.
    if (converter->isUsable())
        return converters.add (converter.release());

    // Once per pair: a missing language or missing data would otherwise fail
    // silently, note after note.
    const auto pairKey = language + "\n" + phoneSet;
    // The newline in pairKey keeps pairs such as ("ab", "c") and ("a", "bc") apart.
    if (! warnedPairs.contains (pairKey))
    {
        warnedPairs.add (pairKey);
        juce::Logger::writeToLog ("WARNING: no phoneme converter for language \"" + language + "\" and phoneme set \"" + phoneSet + "\": " + (converter->getErrorText().isNotEmpty() ? converter->getErrorText() : juce::String ("phone list not loaded")));
    }
    return nullptr;
}
