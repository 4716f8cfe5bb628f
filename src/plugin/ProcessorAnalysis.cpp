#include "plugin/PluginProcessor.h"

#include "analysis/AnalysisEngine.h"
#include "analysis/FftReserve.h"
#include "analysis/ParallelFor.h"
#include "analysis/TrainingCorpus.h"
#include "analysis/MemoryHeadroom.h"
#include "sound/SampleBank.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
// Made when the program loads: reporting that memory ran out must not need any.
const juce::String couldNotStartText { "Analysis could not start" };
const juce::String failedText { "Analysis failed" };
const juce::String outOfMemoryFailedText { "Analysis failed: not enough memory" };
const juce::String outOfMemoryText { Engine::kOutOfMemory };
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
    chooserNotice.clear();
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
    notes.add (chooserNotice);
    notes.removeEmptyStrings();
    return notes.joinIntoString ("  |  ");
}

namespace
{
constexpr auto kHeadroomCheckInterval = std::chrono::milliseconds (5);

// Whether memory ran out under one run: FFTW had to draw on its reserve, or the process has almost
// nothing left to map. Asked by the run's threads at once; looks at the headroom at most every few
// milliseconds. Once out, it stays out.
class MemoryWatch
{
public:
    bool ranOut() noexcept
    {
        if (out.load())
            return true;

        if (FftReserve::draws() != drawsAtStart)
            return out = true;

        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        auto due = nextCheck.load();
        if (now >= due && nextCheck.compare_exchange_strong (due, now + interval)
            && ! MemoryHeadroom::hasRoomFor (MemoryHeadroom::kLeftToOthers))
            return out = true;

        return false;
    }

private:
    const std::uint64_t drawsAtStart = FftReserve::draws();
    const std::chrono::steady_clock::rep interval =
        std::chrono::duration_cast<std::chrono::steady_clock::duration> (kHeadroomCheckInterval).count();
    std::atomic<std::chrono::steady_clock::rep> nextCheck { 0 };
    std::atomic<bool> out { false };
};
} // namespace

void TolvoAudioProcessor::runAnalysis (const AnalysisJob& job)
{
    Parallel::becomeAnalysisThread();

    // A run that memory runs out under stops as it would when cancelled, and fails.
    MemoryWatch memory;
    const auto outOfMemory = [&memory] { return memory.ranOut(); };
    const auto cancelled = [this, &outOfMemory] { return cancelAnalysis.load() || outOfMemory(); };

    try
    {
        // Null only when stopped while the built-in classifier was still being built.
        if (classifier == nullptr)
            classifier = TrainingCorpus::shared (cancelled);

        if (classifier != nullptr)
        {
            const auto report = [this, &cancelled] (float fraction, const juce::String& text)
            {
                progress = fraction;
                setStatus (text);
                return ! cancelled();
            };

            auto result = Analysis::analyse (job.input, job.settings, *classifier, job.learned, report, cancelled);

            const std::lock_guard<std::mutex> guard (handOverLock);
            if (! cancelled())
            {
                pendingResult = std::move (result);
                pendingSourceFile = job.file;
                resultReady = true;
            }
        }

        if (outOfMemory() && ! cancelAnalysis.load())
            reportAnalysisFailure (outOfMemoryFailedText);
    }
    catch (const std::bad_alloc&)
    {
        reportAnalysisFailure (outOfMemoryFailedText); // this run gives nothing, the loop state stays as it was
    }
    catch (...)
    {
        reportAnalysisFailure (failedText);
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
    Engine::DecodeResult decoded;
    juce::AudioBuffer<float> mix;
    try
    {
        decoded = Engine::decodeSampleFile (file);
        if (decoded.data != nullptr)
            mix = decoded.data->buffer; // the analysis input's own copy
    }
    catch (const std::bad_alloc&)
    {
        reportOutOfMemory (file); // nothing changed: the loop, its hits and a running analysis stay
        return;
    }

    if (decoded.data == nullptr)
    {
        reportLoadFailure (file, decoded.error);
        notifyListeners();
        return;
    }

    const double sampleRate = decoded.data->sampleRate;
    decoded = {}; // gone before the analysis copies the input
    stopAnalysisThread();
    replaceAnalysisInput (std::move (mix), sampleRate, {}, file);
    startAnalysisThread();
}

void TolvoAudioProcessor::loadStemsAndAnalyse (const std::vector<juce::File>& files, const std::vector<Inst>& hints)
{
    std::vector<Analysis::Stem> stems;
    juce::File firstFailed;
    juce::String firstError;
    juce::StringArray leftOut; // "name (reason)" of every stem that did not decode
    juce::String leftOutNote;
    size_t current = 0;

    try
    {
        for (; current < files.size(); ++current)
        {
            const auto decoded = Engine::decodeSampleFile (files[current]);
            if (decoded.error == Engine::kOutOfMemory)
                throw std::bad_alloc(); // the set is loaded whole or not at all

            if (decoded.data == nullptr)
            {
                if (firstError.isEmpty())
                {
                    firstFailed = files[current];
                    firstError = decoded.error;
                }
                leftOut.add (files[current].getFileName() + " (" + decoded.error + ")");
                continue;
            }

            Analysis::Stem stem;
            stem.buffer = decoded.data->buffer;
            stem.sampleRate = decoded.data->sampleRate;
            stem.fileName = files[current].getFileName();
            stem.inst = current < hints.size() ? hints[current] : noInst; // by position in files: a skipped file shifts nothing
            stems.push_back (std::move (stem));
        }

        if (! leftOut.isEmpty())
            leftOutNote = "Stems left out: " + leftOut.joinIntoString (", ");
    }
    catch (const std::bad_alloc&)
    {
        stems = {};
        reportOutOfMemory (files[std::min (current, files.size() - 1)]); // nothing changed
        return;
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
    if (leftOutNote.isNotEmpty())
    {
        const juce::ScopedLock lock (stateLock);
        loadFailure = leftOutNote;
    }
    startAnalysisThread();
}

// The progress text of an analysis that still runs stays: the note beside it names the failure.
void TolvoAudioProcessor::reportLoadFailure (const juce::String& name, const juce::String& reason)
{
    auto text = reason;
    try
    {
        text = name.isEmpty() ? reason : name + ": " + reason;
    }
    catch (const std::bad_alloc&)
    {
        // No room even for the name: the reason alone.
    }

    const juce::ScopedLock lock (stateLock);
    loadFailure = text;
}

void TolvoAudioProcessor::reportLoadFailure (const juce::File& file, const juce::String& reason)
{
    juce::String name;
    try
    {
        name = file.getFileName();
    }
    catch (const std::bad_alloc&)
    {
    }
    reportLoadFailure (name, reason);
}

void TolvoAudioProcessor::reportOutOfMemory (const juce::String& name)
{
    reportLoadFailure (name, outOfMemoryText);
    notifyListeners();
}

void TolvoAudioProcessor::reportOutOfMemory (const juce::File& file)
{
    reportLoadFailure (file, outOfMemoryText);
    notifyListeners();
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
        reportAnalysisFailure (couldNotStartText);
        notifyListeners();
    }
}

void TolvoAudioProcessor::takeOverAnalysisResult()
{
    bool installed = false;
    bool failed = false;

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
            try
            {
                installResultLocked (std::move (result), file);
            }
            catch (const std::bad_alloc&)
            {
                installed = false; // the previous loop stays whole
                failed = true;
            }
        }
    }

    if (failed)
        reportAnalysisFailure (outOfMemoryFailedText);

    if (installed || failed)
        notifyListeners();

    // While a worker runs the editor is told every tick, so it can show the progress.
    if (analysing)
        notifyListeners();
}

void TolvoAudioProcessor::installResultLocked (Analysis::Result result, const juce::File& file)
{
    // Everything that needs memory is made first, so that running out leaves the loop state as it was.
    int id = nextHitId;
    for (auto& hit : result.hits)
        hit.id = id++;
    if (autoQuantize)
        quantizeHits (result);
    auto audio = makePreviewAudio (result);
    auto hits = makePreviewHits (result);
    previewAudio.reserveForStore();
    previewHits.reserveForStore();

    analysisResult = std::move (result);
    sourceFile = file;
    nextHitId = id;
    updateLaneVisibilityFromHits();
    viewZoom = 1.0;
    viewStart = 0.0;
    hitsEdited = false; // a fresh result, its automatic quantisation included, holds no edit of the user's
    previewAudio.store (std::move (audio));
    previewHits.store (std::move (hits));
}
