#pragma once

/** Names of the native project document: object members, and the type
    names that the reader's messages use. */
namespace MPJSchema
{
namespace Type
{
inline constexpr const char* project = "Project";
inline constexpr const char* timeAxis = "TimeAxis";
inline constexpr const char* measureMark = "MeasureMark";
inline constexpr const char* tempoMark = "TempoMark";
inline constexpr const char* noteGroup = "NoteGroup";
inline constexpr const char* parameters = "Parameters";
inline constexpr const char* automation = "Automation";
inline constexpr const char* note = "Note";
inline constexpr const char* track = "Track";
inline constexpr const char* trackMixer = "TrackMixer";
inline constexpr const char* noteGroupReference = "NoteGroupReference";
inline constexpr const char* databaseInfo = "DBInfo";
inline constexpr const char* embeddedAudio = "EmbeddedAudio";
inline constexpr const char* voiceInfo = "VoiceInfo";
} // namespace Type

/** The version written, and the first one refused. */
inline constexpr int writtenVersion = 113;
inline constexpr int firstRefusedVersion = 150;

/** The oldest version, and the last version of each older convention that
    the reader still converts. */
namespace Version
{
/** Curves were stored point for point and are thinned on reading; the
    database sat on the track, and every group reference took it from there. */
inline constexpr int first = 100;
/** Groups were found by name, which also served as their UUID. */
inline constexpr int lastWithGroupsByName = 101;
/** Vibrato-envelope values were stored one below their value. */
inline constexpr int lastWithVibratoEnvelopeOffset = 103;
/** Lyrics beginning with "." were phonemes. */
inline constexpr int lastWithPhonemeLyrics = 106;
/** The measure numerator was also spelt "nominator". */
inline constexpr int lastWithNominator = 112;
} // namespace Version

// clang-format off
#define MPJ_SCHEMA_MEMBERS(X)                                                                              \
    X (version) X (time) X (library) X (tracks) X (renderConfig) X (instTrack) X (meter) X (tempo)         \
    X (index) X (numerator) X (denominator) X (nominator) X (position) X (bpm) X (name) X (uuid)           \
    X (parameters) X (notes) X (mode) X (points) X (onset) X (duration) X (lyrics) X (phonemes) X (pitch) \
    X (attributes) X (comment) X (dur) X (alt) X (exprGroup) X (dispColor) X (dispOrder)                   \
    X (renderEnabled) X (mixer) X (mainGroup) X (mainRef) X (groups) X (database) X (gainDecibel) X (pan)  \
    X (mute) X (solo) X (display) X (engineOn) X (groupID) X (blickOffset) X (pitchOffset)                 \
    X (isInstrumental) X (audio) X (dictionary) X (voice) X (language) X (phoneset) X (filename)           \
    X (destination) X (numChannels) X (aspirationFormat) X (bitDepth) X (sampleRate) X (exportMixDown)     \
    X (timeOffset)
// clang-format on

/** The attribute members of a note, in the attribute record's float order. */
inline constexpr const char* noteAttributeFloats[] = { "tF0Offset", "tF0Left", "tF0Right", "dF0Left", "dF0Right",
                                                       "tF0VbrStart", "tF0VbrLeft", "tF0VbrRight", "dF0Vbr",
                                                       "pF0Vbr", "fF0Vbr", "dF0Jitter", "tNoteOffset" };

/** The members of a voice, in the voice's value order. */
inline constexpr const char* voiceValues[] = { "tF0Left", "tF0Right", "dF0Left", "dF0Right", "tF0VbrStart",
                                               "tF0VbrLeft", "tF0VbrRight", "dF0Vbr", "fF0Vbr", "paramLoudness",
                                               "paramTension", "paramBreathiness", "paramGender" };

/** Aspiration formats by their stored number. */
inline constexpr const char* aspirationFormats[] = { "noAspiration", "asChannels", "asFiles",
                                                     "asIsolatedChannels", "asIsolatedFiles" };
} // namespace MPJSchema
