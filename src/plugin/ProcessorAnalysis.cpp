#include "plugin/PluginProcessor.h"

#include "analysis/AnalysisEngine.h"
#include "analysis/TrainingCorpus.h"
#include "sound/SampleBank.h"

#include <memory>

namespace
{
const char* const kCouldNotStartText = "Analysis could not start";
const char* const kFailedText = "Analysis failed";

// What one run analyses: its own copies, taken when it starts, so that the editor, a state restore
// or a new load can change the processor's input, settings and taught examples while it runs.
struct AnalysisJob
{
    Analysis::Input input;
    Analysis::Settings settings;
    std::vector<Analysis::Learned> learned;
};

void setStatus (TolvoAudioProcessor& p, const juce::String& text)
{
    const juce::ScopedLock lock (p.statusLock);
    p.statusText = text;
}

// The worker thread's body.
void runAnalysis (TolvoAudioProcessor& p, const AnalysisJob& job)
{
    try
    {
        if (p.classifier == nullptr)
            p.classifier = TrainingCorpus::shared();

        const auto report = [&p] (float fraction, const juce::String& text)
        {
            p.progress = fraction;
            setStatus (p, text);
            return ! p.cancelAnalysis.load();
        };
        const auto cancelled = [&p] { return p.cancelAnalysis.load(); };

        auto result = Analysis::analyse (job.input, job.settings, *p.classifier, job.learned, report, cancelled);

        if (! p.cancelAnalysis.load())
        {
            p.pendingResult = std::move (result);
            p.resultReady = true;
        }
    }
    catch (...)
    {
        // Out of memory, most likely: this run gives nothing, the loop state stays as it was.
        setStatus (p, kFailedText);
    }

    p.analysing = false;
}
} // namespace

void TolvoAudioProcessor::loadLoopAndAnalyse (const juce::File& file)
{
    const auto decoded = Engine::loadSampleFile (file);
    if (decoded == nullptr || decoded->buffer.getNumSamples() == 0)
        return;

    stopAnalysisThread();

    analysisInput.mix = decoded->buffer;
    analysisInput.sampleRate = decoded->sampleRate;
    analysisInput.stems.clear();
    sourceFile = file;

    startAnalysisThread();
}

void TolvoAudioProcessor::loadStemsAndAnalyse (const std::vector<juce::File>& files, const std::vector<Inst>& hints)
{
    std::vector<Analysis::Stem> stems;

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto decoded = Engine::loadSampleFile (files[i]);
        if (decoded == nullptr || decoded->buffer.getNumSamples() == 0)
            continue;

        Analysis::Stem stem;
        stem.buffer = decoded->buffer;
        stem.sampleRate = decoded->sampleRate;
        stem.fileName = files[i].getFileName();
        stem.inst = i < hints.size() ? hints[i] : noInst; // by position in files: a skipped file shifts nothing
        stems.push_back (std::move (stem));
    }

    if (stems.empty())
        return;

    stopAnalysisThread();

    analysisInput.mix = juce::AudioBuffer<float>();
    analysisInput.stems = std::move (stems);
    sourceFile = juce::File();

    startAnalysisThread();
}

void TolvoAudioProcessor::stopAnalysisThread()
{
    cancelAnalysis = true;
    if (analysisThread.joinable())
        analysisThread.join();
    cancelAnalysis = false;
}

void TolvoAudioProcessor::startAnalysisThread()
{
    stopAnalysisThread();
    resultReady = false;   // a result the timer has not taken over yet is dropped

    analysing = true;
    progress = 0.0f;

    try
    {
        auto job = std::make_shared<const AnalysisJob> (AnalysisJob { analysisInput, analysisSettings, learned });
        analysisThread = std::thread ([this, job] { runAnalysis (*this, *job); });
    }
    catch (...)
    {
        // No thread (or no memory for the copies): nothing runs, so nothing may look as if it did.
        analysing = false;
        setStatus (*this, kCouldNotStartText);
        notifyListeners();
    }
}

void TolvoAudioProcessor::takeOverAnalysisResult()
{
    if (resultReady.exchange (false))
    {
        analysisResult = std::move (pendingResult);
        pendingResult = Analysis::Result();

        for (auto& hit : analysisResult.hits)
            hit.id = nextHitId++;

        updateLaneVisibilityFromHits();
        viewZoom = 1.0;
        viewStart = 0.0;
        refreshPreviewAudio();

        if (autoQuantize && analysisResult.bpm > 0.0 && exportOptions.division > 0)
        {
            quantizeAllHits(); // refreshes the preview hits and tells the listeners
        }
        else
        {
            refreshPreviewHits();
            notifyListeners();
        }

        hitsEdited = false; // a fresh result, its automatic quantisation included, holds no edit of the user's
    }

    // While a worker runs the editor is told every tick, so it can show the progress.
    if (analysing)
        notifyListeners();
}
