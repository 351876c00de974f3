#pragma once

#include "Render/MapBufferedSynthesisEngine.h"

#include <map>
#include <vector>

namespace LRS
{

/** The engine of a group whose voice cannot sing: a plain decaying tone along
    the f0 control points over every note, so the group stays audible and
    shows a rendered pitch. */
class DefaultToneSynthesisEngine : public MapBufferedSynthesisEngine
{
public:
    /** One note's tone. Notes sung "-" lengthen the previous span. */
    struct NoteSpan
    {
        double start = 0.0;
        double end = 0.0;
        double phase = 0.0;
        double amplitude = 0.0;
    };

    DefaultToneSynthesisEngine() = default;

    void setSampleRate (int sampleRate) override;
    void setStartTime (double seconds) override;
    void addPhoneme (const PhonemeSegment& segment) override;
    void addControlPoint (double time, float f0, float tension, float loudness, float breathiness, float voicing, float gender) override;
    void finishInput() override;
    void reset() override;
    void render() override;
    bool isReadyToRender() override;

    /** f0 between the pitch points (t1, f1) and (t2, f2) at time t. */
    static float interpolateFrequency (double t, double t1, float f1, double t2, float f2);

    /** A span's level at time t: a 20-ms fade-in to 0.3 and a 20-ms fade-out. */
    static double spanAmplitude (double t, double start, double end);

    /** e^(2 (start − t)), never below 0.2. */
    static double spanDecay (double t, double start);

    /** The phase one sample later, in single precision, kept within ±π. */
    static double advancePhase (double phase, float f0, int sampleRate);

    /** Samples between two rendered pitch points. */
    static constexpr int pitchPointInterval = 160;

private:
    double currentTime() const;

    int sampleRate = 44100;
    bool inputFinished = false;
    double inputTime = 0.0;
    std::map<double, float> pitchMap { { 0.0, 440.0f } };
    std::vector<NoteSpan> spans;
    int outputPosition = 0;
    int pitchPointCounter = 0;
};

} // namespace LRS
