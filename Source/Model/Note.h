#pragma once

#include "Model/Blick.h"
#include "Model/NestedObject.h"

#include <limits>
#include <memory>
#include <vector>

/** Anything with a time extent in blicks. */
class OverlappableObject
{
public:
    virtual ~OverlappableObject() = default;
    virtual Blick::Time getOnset() const = 0;
    virtual Blick::Time getDuration() const = 0;
    virtual Blick::Time getEnd() const { return getOnset() + getDuration(); }

    /** (onset, end), the end never before the onset. */
    BlickRange getRange() const { return { getOnset(), getEnd() }; }
};

/** Optional expression values of a note. An unset float is a quiet NaN and
    inherits its default. */
struct NoteAttributes
{
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();
    static bool isSet (float value) noexcept { return value == value; }

    float tF0Offset = unset;
    float tF0Left = unset;
    float tF0Right = unset;
    float dF0Left = unset;
    float dF0Right = unset;
    float tF0VbrStart = unset;
    float tF0VbrLeft = unset;
    float tF0VbrRight = unset;
    float dF0Vbr = unset;
    float pF0Vbr = unset;
    float fF0Vbr = unset;
    float dF0Jitter = unset;
    float tNoteOffset = unset;
    std::vector<float> dur;       ///< per-phoneme duration scale; past the end reads 1.0
    std::vector<juce::int32> alt; ///< per-phoneme alternative 0, 1 or 2; past the end reads 0
    juce::String exprGroup;

    /** The thirteen floats, in their order. */
    static constexpr int numFloats = 13;
    float& getFloat (int i) noexcept;
    float getFloat (int i) const noexcept;

    /** Two unset floats are equal; a set one never equals an unset one. */
    bool equals (const NoteAttributes& other) const;

    float getDur (int i) const noexcept;
    void setDur (int i, float value);
    juce::int32 getAlt (int i) const noexcept;
    void setAlt (int i, juce::int32 value);

    /** Each answers whether anything was set before. */
    bool resetPitchTransition() noexcept;
    bool resetVibrato() noexcept;
    bool resetTimingAndPhonemes() noexcept;

    /** Unset floats take the defaults' set values, an empty exprGroup a
        non-empty default; the lists are left alone. True when anything was taken. */
    bool fillUnsetFrom (const NoteAttributes& defaults);
};

/** One sung note of a note group. Its fields are plain data; inside a group
    they are changed between NoteGroup::beginNoteEdit and finishNoteEdit,
    which files the note again and records the change. */
class Note : public NestedObject, public OverlappableObject
{
public:
    class EventReposition : public juce::Message
    {
    };

    class EventLyricsEdit : public juce::Message
    {
    };

    class EventAttributeEdit : public juce::Message
    {
    };

    Note() = default;
    explicit Note (NestedObject* parentToAttachTo) { setParent (parentToAttachTo); }

    /** Copies lyrics, phonemes, pitch, onset, duration and attributes; the
        copy is detached and not in edit. */
    Note (const Note& other);
    Note& operator= (const Note& other);
    ~Note() override;

    std::unique_ptr<Note> clone() const { return std::make_unique<Note> (*this); }

    /** The same fields as assignment. */
    void assign (const Note& other) { *this = other; }

    /** While in edit: the values from when the edit began. */
    Blick::Time getOnset() const override { return inEdit ? preEditOnset : onset; }
    Blick::Time getDuration() const override { return inEdit ? preEditDuration : duration; }

    void notifyReposition();
    void notifyLyricsEdit();
    void notifyAttributeEdit();

    juce::String lyrics;
    juce::String phonemes; ///< empty: converted from the lyrics
    juce::int32 pitch = 60;
    Blick::Time onset = 0;
    Blick::Time duration = 0;
    NoteAttributes attributes;

    bool inEdit = false;
    Blick::Time preEditOnset = 0;
    Blick::Time preEditDuration = 0;
    std::unique_ptr<Note> editSnapshot;
};
