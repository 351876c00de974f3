/*
 * Builds project fixtures for the format tests. loadText writes text to a scratch file and loads
 * it with the given format. makeEmptyProject strips a new project down to nothing, and
 * makeFullProject starts from that empty project and fills it with non-default values.
 * makeFullProject adds each note group to the library before creating the reference that targets
 * it, and it gives the groups fixed UUIDs so that saved output can be compared exactly.
 */
#include "TestProjects.h"

std::unique_ptr<Project> loadText (MPJProjectFormat& format, const ScratchFolder& scratch, const juce::String& text)
{
    // The file name is fixed, so a second call with the same scratch folder overwrites the earlier
    // input.
    const auto file = scratch.file ("input.mpj");
    // The text is written as UTF-8 with no byte-order mark, and its line endings are left as
    // given, so the test controls the exact bytes.
    file.replaceWithText (text, false, false, nullptr);
    return format.load (file);
}

std::unique_ptr<Project> makeEmptyProject()
{
    auto project = std::make_unique<Project>();

    // Tracks are removed from the front until the count is zero, which works however many tracks a
    // new project starts with.
    while (project->getNumTracks() > 0)
        project->removeTrack (0, false);

    // Marks are cleared as well, so the empty project has no tempo or measure mark at all.
    // Fixtures that need marks add their own.
    project->timeAxis.clearTempoMarks();
    project->timeAxis.clearMeasureMarks();
    return project;
}

static void addNote (NoteGroup& group, juce::int64 onset, juce::int64 duration, const juce::String& lyrics, int pitch)
{
    // The note is created for this group and then inserted into the group's note list.
    auto* note = new Note (&group);
    note->onset = onset;
    note->duration = duration;
    note->lyrics = lyrics;
    note->pitch = pitch;
    group.getNoteList().insertNote (note);
}

std::unique_ptr<Project> makeFullProject()
{
    constexpr juce::int64 quarter = 705600000;
    auto project = makeEmptyProject();

    // The tempo changes to 95.5 at sixteen quarters, and a 3/8 signature starts at measure 4, so
    // both mark kinds have more than one entry.
    project->timeAxis.addTempoMark (false, { 0, 120.0 });
    project->timeAxis.addTempoMark (false, { 16 * quarter, 95.5 });
    project->timeAxis.addMeasureMark (false, { 0, 4, 4 });
    project->timeAxis.addMeasureMark (false, { 4, 3, 8 });

    auto chorus = std::make_unique<NoteGroup> ("chorus", project.get());
    chorus->setUUID ("0f1e2d3c-chorus");
    addNote (*chorus, 0, quarter, "la", 64);
    addNote (*chorus, quarter, 2 * quarter, "li", 65);
    chorus->getParameter (ParameterType::loudness)->add (0, -3.5f, false);
    chorus->getParameter (ParameterType::loudness)->add (quarter, 0.1f, false);
    // Tension switches to linear interpolation before its only point is added.
    chorus->getParameter (ParameterType::tension)->setInterpolationMethod (InterpolationMethod::linear, false);
    chorus->getParameter (ParameterType::tension)->add (quarter / 2, 0.07f, false);
    // The raw pointer is kept before the move, so that a reference can target this group once the
    // project holds it.
    auto* chorusPtr = chorus.get();
    project->addNoteGroup (std::move (chorus), -1, false);

    // The verse group stays empty and no reference targets it.
    auto verse = std::make_unique<NoteGroup> ("verse", project.get());
    verse->setUUID ("9a8b7c6d-verse");
    project->addNoteGroup (std::move (verse), -1, false);

    auto track = Track::createInProject (*project);
    track->name = "Voice";
    track->displayColor = 0xff7db235;
    track->displayOrder = 0;
    track->renderEnabled = true;
    track->mixer.gain = -3.5;
    track->mixer.pan = 0.25;
    track->mixer.mute = true;
    track->mixer.display = false;
    track->mainGroup.setUUID ("main-uuid-1");

    // The lyric is given as UTF-8 bytes. The note's phoneme and attribute members are then set
    // through getNote (0).
    addNote (track->mainGroup, 0, quarter, juce::String::fromUTF8 ("\xe3\x81\x82"), 60);
    auto* note = track->mainGroup.getNote (0);
    note->phonemes = "a";
    note->attributes.tF0Offset = 0.1f;
    note->attributes.dF0Vbr = -0.25f;
    note->attributes.tNoteOffset = 1.5e-5f;
    note->attributes.dur = { 1.0f, 0.75f };
    note->attributes.alt = { 0, 2 };
    note->attributes.exprGroup = "soft";
    // This lyric holds a quote, a tab and a control character, to test how a format writes
    // characters that need escaping.
    addNote (track->mainGroup, 2 * quarter, quarter, "quote \" tab\t bell\a", 72);
    track->mainGroup.getParameter (ParameterType::pitchDelta)->add (0, 12.25f, false);
    track->mainGroup.getParameter (ParameterType::pitchDelta)->add (3 * quarter, -0.5f, false);
    track->mainGroup.getParameter (ParameterType::vibratoEnv)->add (quarter, 0.5f, false);

    auto& main = track->mainReference;
    // The main reference points at the track's own main group, moved 8 quarters later and 2
    // semitones down.
    main.setTarget (&track->mainGroup);
    main.timeOffset = 8 * quarter;
    main.pitchOffset = -2;
    main.database = { "Ayame", "japanese", "ja-kana" };
    main.dictionary = "user words";
    main.voice.paramTension = 0.3f;
    main.voice.tF0Left = 0.07f;

    // A second reference targets the chorus group from the library. It is added at index 1, after
    // the main reference.
    auto reference = NoteGroupReference::createForTarget (chorusPtr, false);
    reference->timeOffset = 32 * quarter;
    reference->pitchOffset = 3;
    reference->isInstrumental = false;
    reference->dictionary = "other";
    reference->database = { "Kaede", "mandarin", "zh-pinyin" };
    reference->audioPath = "audio/take.wav";
    reference->audioDuration = 12.5;
    reference->voice.paramGender = -0.2f;
    track->addGroupReference (std::move (reference), 1, false);
    project->addTrack (std::move (track), -1, false);

    // The second track keeps its defaults apart from its name, colour, order and main group UUID.
    auto second = Track::createInProject (*project);
    second->name = "Harmony";
    second->displayColor = 0xff00ff00;
    second->displayOrder = 1;
    second->mainGroup.setUUID ("main-uuid-2");
    second->mainReference.setTarget (&second->mainGroup);
    project->addTrack (std::move (second), -1, false);

    auto& config = project->renderConfiguration;
    config.destination = "./bounces";
    config.filename = "song";
    config.numChannels = 2;
    config.aspirationFormat = 3;
    config.bitDepth = 24;
    config.sampleRate = 48000;
    config.exportMixDown = false;
    return project;
}
