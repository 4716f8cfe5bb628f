#include "plugin/PluginProcessor.h"

#include "analysis/AnalysisEngine.h"
#include "analysis/ParallelFor.h"
#include "analysis/TrainingCorpus.h"
#include "sound/SampleBank.h"

#include <memory>

namespace
{
const char* const kCouldNotStartText = "Analysis could not start";
const char* const kFailedText = "Analysis failed";
} // namespace

// What one run analyses: its own copies, taken when it starts, so that the editor, a state restore
// or a new load can change the processor's input, settings and taught examples while it runs; and
// the file the input came from, which becomes the loop's source file with the result.
struct TolvoAudioProcessor::AnalysisJob
{
    Analysis::Input input;
    Analysis::Settings settings;
    std::vector<Analysis::Learned> learned;
    juce::File file;
};

void TolvoAudioProcessor::setStatus (const juce::String& text)
{
    const juce::ScopedLock lock (statusLock);
    statusText = text;
}

// Under statusLock, not stateLock: the worker reports here, and a thread that holds stateLock may
// wait for the worker. The note alone names the failure: the status line shows the notes beside
// statusText, so a failure put in both would be named twice.
void TolvoAudioProcessor::reportAnalysisFailure (const juce::String& text)
{
    const juce::ScopedLock lock (statusLock);
    analysisFailure = text;
}

void TolvoAudioProcessor::clearLoadNotes()
{
    loadFailure.clear();
    exportNotice.clear();
    const juce::ScopedLock lock (statusLock);
    analysisFailure.clear();
}

juce::String TolvoAudioProcessor::statusNotes() const
{
    juce::StringArray notes;
    const juce::ScopedLock lock (stateLock);
    notes.add (loadFailure);
    {
        const juce::ScopedLock status (statusLock);
        notes.add (analysisFailure);
    }
    notes.add (exportNotice);
    notes.removeEmptyStrings();
    return notes.joinIntoString ("  |  ");
}

void TolvoAudioProcessor::runAnalysis (const AnalysisJob& job)
{
    Parallel::becomeAnalysisThread();
    const auto cancelled = [this] { return cancelAnalysis.load(); };

    try
    {
        // Null only when cancelled while the built-in classifier was still being built.
        if (classifier == nullptr)
            classifier = TrainingCorpus::shared (cancelled);

        if (classifier != nullptr)
        {
            const auto report = [this] (float fraction, const juce::String& text)
            {
                progress = fraction;
                setStatus (text);
                return ! cancelAnalysis.load();
            };

            auto result = Analysis::analyse (job.input, job.settings, *classifier, job.learned, report, cancelled);

            const std::lock_guard<std::mutex> guard (handOverLock);
            if (! cancelAnalysis.load())
            {
                pendingResult = std::move (result);
                pendingSourceFile = job.file;
                resultReady = true;
            }
        }
    }
    catch (...)
    {
        // Out of memory, most likely: this run gives nothing, the loop state stays as it was.
        reportAnalysisFailure (kFailedText);
    }

    analysing = false;
}

void TolvoAudioProcessor::replaceAnalysisInput (juce::AudioBuffer<float> mix, double sampleRate,
                                                std::vector<Analysis::Stem> stems, const juce::File& file)
{
    const juce::ScopedLock lock (stateLock);
    analysisInput.mix = std::move (mix);
    if (sampleRate > 0.0)
        analysisInput.sampleRate = sampleRate;
    analysisInput.stems = std::move (stems);
    inputFile = file;
    clearLoadNotes(); // a load that worked
}

void TolvoAudioProcessor::loadLoopAndAnalyse (const juce::File& file)
{
    const auto decoded = Engine::decodeSampleFile (file);
    if (decoded.data == nullptr)
    {
        reportLoadFailure (file, decoded.error);
        notifyListeners();
        return;
    }

    juce::AudioBuffer<float> mix (decoded.data->buffer);
    stopAnalysisThread();
    replaceAnalysisInput (std::move (mix), decoded.data->sampleRate, {}, file);
    startAnalysisThread();
}

void TolvoAudioProcessor::loadStemsAndAnalyse (const std::vector<juce::File>& files, const std::vector<Inst>& hints)
{
    std::vector<Analysis::Stem> stems;
    juce::File firstFailed;
    juce::String firstError;
    juce::StringArray leftOut; // "name (reason)" of every stem that did not decode

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto decoded = Engine::decodeSampleFile (files[i]);
        if (decoded.data == nullptr)
        {
            if (firstError.isEmpty())
            {
                firstFailed = files[i];
                firstError = decoded.error;
            }
            leftOut.add (files[i].getFileName() + " (" + decoded.error + ")");
            continue;
        }

        Analysis::Stem stem;
        stem.buffer = decoded.data->buffer;
        stem.sampleRate = decoded.data->sampleRate;
        stem.fileName = files[i].getFileName();
        stem.inst = i < hints.size() ? hints[i] : noInst; // by position in files: a skipped file shifts nothing
        stems.push_back (std::move (stem));
    }

    if (stems.empty())
    {
        if (firstError.isNotEmpty())
        {
            reportLoadFailure (firstFailed, firstError);
            notifyListeners();
        }
        return;
    }

    stopAnalysisThread();
    replaceAnalysisInput ({}, 0.0, std::move (stems), {}); // the input's sample rate stays
    if (! leftOut.isEmpty())
    {
        const juce::ScopedLock lock (stateLock);
        loadFailure = "Stems left out: " + leftOut.joinIntoString (", ");
    }
    startAnalysisThread();
}

// The progress text of an analysis that still runs stays: the note beside it names the failure.
void TolvoAudioProcessor::reportLoadFailure (const juce::File& file, const juce::String& reason)
{
    const juce::ScopedLock lock (stateLock);
    loadFailure = file.getFileName() + ": " + reason;
}

void TolvoAudioProcessor::stopWorkerLocked()
{
    cancelAnalysis = true;
    if (analysisThread.joinable())
        analysisThread.join();
    cancelAnalysis = false;
}

void TolvoAudioProcessor::stopAnalysisThread()
{
    const std::lock_guard<std::mutex> guard (workerLock);
    stopWorkerLocked();
}

bool TolvoAudioProcessor::dropPendingResult()
{
    const std::lock_guard<std::mutex> guard (handOverLock);
    const bool dropped = resultReady.exchange (false);
    pendingResult = Analysis::Result();
    pendingSourceFile = juce::File();
    return dropped;
}

void TolvoAudioProcessor::startAnalysisThread()
{
    // The previous run goes first, so that its copies are freed before the new ones are made.
    stopAnalysisThread();

    std::shared_ptr<const AnalysisJob> job;
    try
    {
        const juce::ScopedLock lock (stateLock);
        job = std::make_shared<const AnalysisJob> (AnalysisJob { analysisInput, analysisSettings, learned, inputFile });
    }
    catch (...)
    {
        job = nullptr; // no memory for the copies
    }

    bool started = false;
    {
        const std::lock_guard<std::mutex> guard (workerLock);
        stopWorkerLocked();   // one started meanwhile by another thread
        dropPendingResult();  // a result the timer has not taken over yet is dropped
        analysing = true;
        progress = 0.0f;
        {
            const juce::ScopedLock lock (statusLock);
            analysisFailure.clear(); // the last run's; this one reports its own
        }

        try
        {
            if (job != nullptr)
            {
                analysisThread = std::thread ([this, job] { runAnalysis (*job); });
                started = true;
            }
        }
        catch (...)
        {
        }

        if (! started)
            analysing = false; // nothing runs, so nothing may look as if it did
    }

    if (! started)
    {
        reportAnalysisFailure (kCouldNotStartText);
        notifyListeners();
    }
}

void TolvoAudioProcessor::takeOverAnalysisResult()
{
    bool installed = false;

    if (resultReady.load())
    {
        const juce::ScopedLock lock (stateLock);
        Analysis::Result result;
        juce::File file;
        {
            const std::lock_guard<std::mutex> guard (handOverLock);
            if (resultReady.exchange (false))
            {
                result = std::move (pendingResult);
                file = pendingSourceFile;
                pendingResult = Analysis::Result();
                pendingSourceFile = juce::File();
                installed = true;
            }
        }

        if (installed)
        {
            analysisResult = std::move (result);
            sourceFile = file;

            for (auto& hit : analysisResult.hits)
                hit.id = nextHitId++;

            updateLaneVisibilityFromHits();
            viewZoom = 1.0;
            viewStart = 0.0;
            refreshPreviewAudio();
            if (autoQuantize)
                quantizeHitsLocked();
            hitsEdited = false; // a fresh result, its automatic quantisation included, holds no edit of the user's
            refreshPreviewHits();
        }
    }

    if (installed)
        notifyListeners();

    // While a worker runs the editor is told every tick, so it can show the progress.
    if (analysing)
        notifyListeners();
}
