#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace clf
{
class environment;
}

/** One pronunciation unit (a word or a syllable of one) as the language
    environment gives it. */
struct WordPronunciation
{
    juce::String word;
    juce::int32 flags = 0;
    juce::StringArray phonemes;
};

/** The units one note of a phrase receives. */
struct PronunciationSet
{
    juce::String key;
    juce::Array<WordPronunciation> words;
};

/** Turns the lyrics of a phrase into units per note with the language
    environment of one language and phoneme set. All state of a call is local,
    so one converter serves the lyrics thread and the message thread at once. */
class PhonemeConverter
{
public:
    /** Makes and loads the environment at once; any failure leaves the
        converter without one (and keeps the error's text). */
    PhonemeConverter (const juce::String& language, const juce::String& phoneSet);
    ~PhonemeConverter();

    /** The environment exists and its phone list is loaded. */
    bool isUsable() const;

    /** One set per text, in order; an empty array when the phrase cannot be
        segmented. */
    juce::Array<PronunciationSet> convertNotes (juce::StringArray texts) const;

    /** The phrase text given to the environment; offsets receives, per lyric,
        the UTF-8 byte position where its text starts. */
    juce::String buildPhraseText (const juce::StringArray& lyrics, juce::Array<int>& offsets) const;

    /** Units one text yields on its own; -1 when the environment failed. */
    int countUnits (const juce::String& text) const;

    const juce::String& getLanguage() const noexcept { return language; }
    const juce::String& getPhoneSet() const noexcept { return phoneSet; }
    const std::shared_ptr<clf::environment>& getEnvironment() const noexcept { return environment; }

    /** Why the environment could not be made or loaded; empty otherwise. */
    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    juce::StringArray explicitPhonemes (const juce::String& text) const;

    juce::String language;
    juce::String phoneSet;
    std::shared_ptr<clf::environment> environment;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (PhonemeConverter)
};

/** One converter per (language, phoneme set), kept for the pool's life. */
class PhonemeConverterPool
{
public:
    PhonemeConverterPool();
    ~PhonemeConverterPool();

    /** The converter of the exact, case-sensitive pair, made on first request;
        null when it cannot be made usable (tried again on the next request).
        The first failure of a pair is logged once. */
    PhonemeConverter* getConverter (const juce::String& language, const juce::String& phoneSet);

private:
    juce::OwnedArray<PhonemeConverter> converters;
    juce::StringArray warnedPairs;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (PhonemeConverterPool)
};
