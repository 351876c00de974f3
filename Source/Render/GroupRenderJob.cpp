/*
 * Renders one group reference. It builds a synthesis engine for the reference's voice database,
 * falling back to a default tone engine, and wraps it in a silence-skipping wrapper. It feeds each
 * input chunk's phoneme segments and control points into the engine and reads back audio, pitch
 * points and phoneme marks block by block. Engine times are shifted by timeOffset, which is fixed
 * at the first segment so that engine time zero sits a lead-in before the first sound. Every
 * engine call goes through guarded, so one exception turns the job into silence from then on.
 */
#include "Render/GroupRenderJob.h"

#include "Model/NoteGroupReference.h"
#include "Model/TimeAxis.h"
#include "Render/DatabaseRuntimeManager.h"
#include "Render/DefaultToneSynthesisEngine.h"
#include "Render/ProjectManager.h"
#include "Render/SilenceSkippingEngineWrapper.h"

#include <cmath>

namespace LRS
{

GroupManager::GroupRenderJob::GroupRenderJob (GroupManager& managerToUse, JobPriority priority, int first, int end)
    : WSRenderJob (managerToUse, priority, managerToUse.getOutputBuffer(), first, end)
    , databaseName (managerToUse.getGroupReference().getEffectiveDatabase().name)
    , timeAxis (managerToUse.getProjectManager().getSharedTimeAxis())
{
}

GroupManager::GroupRenderJob::~GroupRenderJob()
{
    engine.reset();
}

// Values at or above -36 dB pass unchanged. Below that, a log term pulls them down, reaching about
// -140 dB extra from -48 dB. For example, -42 gives 20·log10(0.5) - 42 ≈ -48.
float GroupManager::GroupRenderJob::bendLoudness (float decibels) noexcept
{
    if (decibels >= -36.0f)
        return decibels;
    return 20.0f * std::log10 (std::max (decibels + 48.0f, 0.0f) / 12.0f + 1.0e-7f) + decibels;
}

double GroupManager::GroupRenderJob::pitchToHertz (double pitch) noexcept
{
    // MIDI-style pitch: 69 is 440 Hz and 12 steps make an octave, so 81 gives 880 Hz.
    return 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0);
}

template <typename Call>
bool GroupManager::GroupRenderJob::guarded (Call&& call)
{
    // No call is made once the engine is missing or has failed. Only std::exception is caught; it
    // latches engineFailed and logs, so each job logs at most one failure.
    if (engineFailed || engine == nullptr)
        return false;
    try
    {
        call();
        return true;
    }
    catch (const std::exception& e)
    {
        engineFailed = true;
        juce::Logger::writeToLog ("WARNING: the engine of the voice \"" + databaseName + "\" failed and renders silence from here: " + juce::String (e.what()));
        return false;
    }
}

std::unique_ptr<SynthesisEngine> GroupManager::GroupRenderJob::createVoiceEngine()
{
    std::unique_ptr<SynthesisEngine> made;
    // Either the runtime manager or a runtime for this database name may be absent, and the
    // default tone engine is then used.
    if (auto* runtimes = DatabaseRuntimeManager::getInstance())
        if (auto runtime = runtimes->getRuntime (databaseName))
            made = runtime->createEngine();
    if (made == nullptr)
        made = std::make_unique<DefaultToneSynthesisEngine>();
    return made;
}

void GroupManager::GroupRenderJob::createEngine (int blockSizeToUse, int sampleRateToUse)
{
    blockSize = std::max (1, blockSizeToUse);
    sampleRate = std::max (1, sampleRateToUse);
    // startChunk keeps firstChunk as it stood at creation, for the lead-in placed in consumeInput.
    startChunk = firstChunk;
    engine = std::make_unique<SilenceSkippingEngineWrapper> (createVoiceEngine(), sampleRate);
    guarded ([this] { engine->setSampleRate (sampleRate); });
}

int GroupManager::GroupRenderJob::getReadiness()
{
    if (engine == nullptr)
        return 0;
    bool ready = true;
    // A failure during this question also makes the result 0.
    guarded ([&] { ready = engine->isReadyToRender(); });
    if (engineFailed)
        return 0; // silence needs no input
    if (! ready)
        return 2;
    return inputPosition - firstChunk < 10 ? 1 : 0;
}

void GroupManager::GroupRenderJob::consumeInput (RenderJob::InputDataChunk& baseChunk)
{
    auto* chunk = dynamic_cast<InputDataChunk*> (&baseChunk);
    if (chunk == nullptr || engine == nullptr)
        return;

    for (auto& timed : chunk->segments)
    {
        const auto& segment = timed.segment;
        // On the first segment, the sample clock starts one block before startChunk, and the
        // engine starts with a silent lead phoneme. For example, with startTime 2.0 s and a note
        // at 2.3 s, lead is 0.8 and timeOffset is 1.5. The engine then starts at 0.5, and the lead
        // ends at 2.3 on the track. A leading rest only sets s to its end and is not added.
        if (needsLeadIn)
        {
            needsLeadIn = false;
            samplePosition = (juce::int64) (startChunk - 1) * blockSize;
            startTime = (double) samplePosition / (double) sampleRate;
            const bool isRest = segment.note == nullptr;
            const double s = isRest ? timed.start + segment.duration : timed.start;
            double lead = 0.5;
            if (startTime < s)
                lead += s - startTime;
            timeOffset = s - lead;
            guarded ([&] {
                engine->setStartTime (startTime - timeOffset);
                engine->addPhoneme (PhonemeSegment (lead, {}));
            });
            if (isRest)
                continue;
        }
        guarded ([&] { engine->addPhoneme (segment); });
    }

    if (chunk->isFinal)
        guarded ([&] { engine->finishInput(); });

    const auto& axis = *timeAxis;
    const ReadWriteSpinLock::ScopedReadLock reading (axis.getLock());
    const auto& p = chunk->parameters;
    const size_t n = p[0].size();
    for (size_t j = 0; j < n; ++j)
    {
        const float pitch = p[0][j];
        // A zero pitch marks a step with no control point. Rows shorter than row 0 read as 0, and
        // times are shifted into engine time.
        if (pitch == 0.0f)
            continue;
        const double t = axis.getSecondsFromBlick (chunk->controlStart + (Blick::Time) j * chunk->controlStep);
        const auto at = [&p, j] (size_t k) { return j < p[k].size() ? p[k][j] : 0.0f; };
        const auto f0 = (float) pitchToHertz (pitch);
        guarded ([&] { engine->addControlPoint (t - timeOffset, f0, at (3), bendLoudness (at (2)), at (4), at (5), at (6)); });
    }
}

void GroupManager::GroupRenderJob::renderEngine()
{
    guarded ([this] { engine->render(); });
}

int GroupManager::GroupRenderJob::getNumAvailableBlocks()
{
    if (engine == nullptr)
        return 0;
    if (engineFailed)
        return 4; // silence, as much as is asked for
    int samples = 0;
    guarded ([&] { samples = engine->getNumAvailableSamples(); });
    // Only whole blocks count, and a failure during the query switches to the silent answer.
    return engineFailed ? 4 : samples / blockSize;
}

std::unique_ptr<OutputBlock> GroupManager::GroupRenderJob::readNextBlock()
{
    auto block = makeEmptyBlock();
    // After a failure, the block stays empty and the sample clock still advances so that later
    // blocks keep their times. Null means the engine had no block ready yet.
    if (engineFailed)
    {
        samplePosition += blockSize;
        return block;
    }

    bool read = false;
    guarded ([&] { read = engine->readSamples (block->audio); });
    if (engineFailed)
    {
        block->audio.clear();
        samplePosition += blockSize;
        return block;
    }
    if (! read)
        return nullptr;

    const double t0 = (double) samplePosition / (double) sampleRate;
    // The queries at the block's start have their results discarded. Those at its end are kept,
    // shifted back to track time, and "sil sil" marks are dropped.
    guarded ([&] {
        engine->getRenderedPitch (t0 - timeOffset);
        engine->getRenderedPhonemes (t0 - timeOffset);
    });

    samplePosition += blockSize;
    const double t1 = (double) samplePosition / (double) sampleRate;

    guarded ([&] {
        for (auto point : engine->getRenderedPitch (t1 - timeOffset))
        {
            point.time += timeOffset;
            block->pitchPoints.add (point);
        }
        for (auto mark : engine->getRenderedPhonemes (t1 - timeOffset))
        {
            if (mark.label == "sil sil")
                continue;
            mark.start += timeOffset;
            block->phonemeMarks.add (mark);
        }
    });
    return block;
}

} // namespace LRS
