#include "plugin/PluginProcessor.h"

#include "LoopFixtures.h"
#include "StateTestSupport.h"
#include "ThreadCensus.h"
#include "support/AddressSpaceLimit.h"
#include "support/WaitBounds.h"

#include "analysis/KnnClassifier.h"
#include "analysis/ParallelFor.h"
#include "analysis/TrainingCorpus.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using LoopFixtures::CountingListener;

namespace
{
// Runs the timer's work every few milliseconds until the worker ends, as the 33 ms timer would;
// collects the status texts the worker reported on the way.
std::set<juce::String> pumpUntilDone (TolvoAudioProcessor& p)
{
    std::set<juce::String> texts;
    const auto until = WaitBounds::deadline (300.0);
    while (p.analysing.load() && std::chrono::steady_clock::now() < until)
    {
        {
            const juce::ScopedLock lock (p.statusLock);
            texts.insert (p.statusText);
        }
        p.takeOverAnalysisResult();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return texts;
}
} // namespace

TEST (AnalysisWorker, LoopLoadsAnalysesOnTheWorkerAndIsInstalledByTheTimer)
{
    TestAudio::ScratchDir dir;
    const auto file = LoopFixtures::writeLoop (dir, "loop.wav");

    TolvoAudioProcessor p;
    CountingListener listener;
    p.listeners.add (&listener);
    p.nextHitId = 40;
    p.viewZoom = 7.0;
    p.viewStart = 1.5;

    p.loadLoopAndAnalyse (file);
    EXPECT_TRUE (p.analysing.load());
    EXPECT_EQ (p.sourceFile, juce::File()); // the file comes with its hits
    EXPECT_EQ (p.analysisInput.mix.getNumChannels(), 2);
    EXPECT_EQ (p.analysisInput.mix.getNumSamples(), 4 * 44100);
    EXPECT_EQ (p.analysisInput.sampleRate, 44100.0);

    const auto texts = pumpUntilDone (p);
    EXPECT_FALSE (p.analysing.load());
    EXPECT_GT (listener.calls, 0);       // told while the worker ran
    EXPECT_GE (texts.size(), 2u);           // stage texts arrived while it ran
    EXPECT_FLOAT_EQ (p.progress.load(), 1.0f);
    {
        const juce::ScopedLock lock (p.statusLock);
        EXPECT_EQ (p.statusText, "Done");
    }

    // The result waits for the timer unless the pump already took it.
    p.takeOverAnalysisResult();
    EXPECT_FALSE (p.resultReady.load());

    const auto& result = p.analysisResult;
    EXPECT_EQ (p.sourceFile, file);
    ASSERT_GE (result.hits.size(), 8u);
    EXPECT_NEAR (result.duration, 4.0, 1.0e-3);
    EXPECT_NEAR (result.bpm, 120.0, 1.0);
    for (size_t i = 0; i < result.hits.size(); ++i)
        EXPECT_EQ (result.hits[i].id, 40 + (int) i);
    EXPECT_EQ (p.nextHitId, 40 + (int) result.hits.size());
    EXPECT_EQ (p.viewZoom, 1.0);
    EXPECT_EQ (p.viewStart, 0.0);

    const auto audio = p.previewAudio.load();
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->audio, result.monoAudio);
    ASSERT_NE (p.previewHits.load(), nullptr);
    EXPECT_FALSE (p.previewHits.load()->hits.empty());

    // Nothing is taken over twice.
    const int callsBefore = listener.calls;
    p.takeOverAnalysisResult();
    EXPECT_EQ (listener.calls, callsBefore);
    p.listeners.remove (&listener);
}

// A new load cancels a running worker and drops a finished result the timer has not taken over:
// only the last loop's result is ever installed.
TEST (AnalysisWorker, LaterLoadsReplaceEarlierOnesBeforeTheyAreInstalled)
{
    TestAudio::ScratchDir dir;
    const auto first = LoopFixtures::writeLoop (dir, "first.wav", 3.0);
    const auto second = LoopFixtures::writeLoop (dir, "second.wav", 5.0);
    const auto third = LoopFixtures::writeLoop (dir, "third.wav", 6.0);

    TolvoAudioProcessor p;
    p.loadLoopAndAnalyse (first);
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    EXPECT_TRUE (p.resultReady.load());        // finished, not taken over yet

    p.loadLoopAndAnalyse (second);
    EXPECT_FALSE (p.resultReady.load());       // the first result is dropped
    p.loadLoopAndAnalyse (third);              // cancels the second while it runs

    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    EXPECT_EQ (p.sourceFile, third);
    EXPECT_NEAR (p.analysisResult.duration, 6.0, 1.0e-3);
    EXPECT_EQ (p.analysisResult.hits.front().id, 1);
}

// The worker works on copies: what the editor or a state restore changes meanwhile does not reach it.
TEST (AnalysisWorker, WorkerIsUnaffectedByChangesWhileItRuns)
{
    TestAudio::ScratchDir dir;
    const auto file = LoopFixtures::writeLoop (dir, "loop.wav", 4.0);

    TolvoAudioProcessor p;
    p.loadLoopAndAnalyse (file);

    for (int i = 0; i < 50 && p.analysing.load(); ++i)
    {
        p.analysisInput.mix.setSize (1, 100 + i);
        p.analysisInput.mix.clear();
        p.analysisInput.references.clear();
        p.analysisSettings.sensitivity = 0.01f * (float) i;
        p.learned.assign ((size_t) i, Analysis::Learned {});
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    EXPECT_NEAR (p.analysisResult.duration, 4.0, 1.0e-3);
    EXPECT_GE (p.analysisResult.hits.size(), 8u);
}

TEST (AnalysisWorker, StemsTakeHintsByPositionAndUnreadableFilesChangeNothing)
{
    TestAudio::ScratchDir dir;
    const auto kickFile = LoopFixtures::writeLoop (dir, "kick.wav", 1.0);
    const auto broken = dir.file ("snare.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    const auto hatFile = LoopFixtures::writeLoop (dir, "hat.wav", 1.0);
    const auto loopFile = LoopFixtures::writeLoop (dir, "loop.wav", 1.0);

    TolvoAudioProcessor p;
    p.analysisInput.references.push_back ({ TestAudio::makeSignal (1, 2000), 44100.0, kick });

    // Nothing readable: nothing happens but the status line's note, which says why.
    CountingListener listener;
    p.listeners.add (&listener);
    p.loadLoopAndAnalyse (broken);
    EXPECT_EQ (p.statusNotes(), "snare.wav: This is not an audio file");
    EXPECT_EQ (listener.calls, 1);
    const auto headerOnly = dir.file ("header-only.wav");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (loopFile.loadFileAsData (bytes));
        const auto header = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()).find ("data") + 8;
        ASSERT_TRUE (TestAudio::writeBytes (headerOnly, juce::MemoryBlock (bytes.getData(), header)));
    }
    p.loadStemsAndAnalyse ({ broken, headerOnly }, { snare, kick });
    EXPECT_EQ (p.statusNotes(), "snare.wav: This is not an audio file");
    p.loadLoopAndAnalyse (headerOnly);
    EXPECT_EQ (p.statusNotes(), "header-only.wav: The file holds no audio");
    p.loadStemsAndAnalyse ({}, {});
    EXPECT_FALSE (p.analysing.load());
    EXPECT_FALSE (p.analysisThread.joinable());
    EXPECT_EQ (p.sourceFile, juce::File());
    EXPECT_EQ (p.analysisInput.mix.getNumSamples(), 0);
    p.listeners.remove (&listener);

    p.loadLoopAndAnalyse (loopFile);
    p.loadStemsAndAnalyse ({ kickFile, broken, hatFile }, { kick, snare, hatC });
    EXPECT_EQ (p.statusNotes(), "Stems left out: snare.wav (" + Engine::decodeSampleFile (broken).error + ")");
    ASSERT_EQ (p.analysisInput.stems.size(), 2u);
    EXPECT_EQ (p.analysisInput.stems[0].inst, kick);
    EXPECT_EQ (p.analysisInput.stems[1].inst, hatC);
    EXPECT_EQ (p.analysisInput.stems[1].fileName, "hat.wav");
    EXPECT_EQ (p.analysisInput.mix.getNumSamples(), 0);   // loading stems clears the mix
    EXPECT_EQ (p.analysisInput.references.size(), 1u);

    p.loadStemsAndAnalyse ({ kickFile, hatFile, loopFile }, { tomL });
    EXPECT_EQ (p.statusNotes(), ""); // the next load that leaves nothing out
    ASSERT_EQ (p.analysisInput.stems.size(), 3u);
    EXPECT_EQ (p.analysisInput.stems[0].inst, tomL);
    EXPECT_EQ (p.analysisInput.stems[1].inst, noInst);
    EXPECT_EQ (p.analysisInput.stems[2].inst, noInst);

    p.loadLoopAndAnalyse (loopFile);                        // loading a loop clears the stems
    EXPECT_TRUE (p.analysisInput.stems.empty());
    EXPECT_EQ (p.analysisInput.references.size(), 1u);

    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    EXPECT_NEAR (p.analysisResult.duration, 1.0, 1.0e-3);
}

// While an analysis runs, the status line shows its progress text and then the notes: a file that
// does not load meanwhile must be named there once, also when the loaded loop is analysed again.
TEST (AnalysisWorker, FileThatDoesNotLoadDuringAnAnalysisIsNamedOnce)
{
    TestAudio::ScratchDir dir;
    const auto longLoop = LoopFixtures::writeLoop (dir, "long.wav", 30.0);
    const auto text = dir.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("This is a text file, not a loop.\n"));
    const juce::String failure = "text.wav: This is not an audio file";

    const struct
    {
        const char* name;
        std::function<void (TolvoAudioProcessor&)> load;
    } cases[] { { "as a loop", [&] (TolvoAudioProcessor& p) { p.loadLoopAndAnalyse (text); } },
                { "as stems", [&] (TolvoAudioProcessor& p) { p.loadStemsAndAnalyse ({ text }, { snare }); } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TolvoAudioProcessor p;
        p.classifier = std::make_shared<const KnnClassifier>(); // no corpus build: the loop alone
        const auto timesNamed = [&p, &failure]
        {
            juce::String shown;
            {
                const juce::ScopedLock lock (p.statusLock);
                shown = p.statusText;
            }
            shown << "\n" << p.statusNotes();
            int times = 0;
            for (int at = shown.indexOf (failure); at >= 0; at = shown.indexOf (at + 1, failure))
                ++times;
            return times;
        };

        p.loadLoopAndAnalyse (longLoop);
        c.load (p);
        ASSERT_TRUE (p.analysing.load()); // a 30 s loop takes far longer than a refused file
        EXPECT_EQ (timesNamed(), 1);

        p.startAnalysisThread(); // the same loop again, the last run's progress text still shown
        EXPECT_EQ (timesNamed(), 1);

        p.stopAnalysisThread();
        p.takeOverAnalysisResult();
        EXPECT_EQ (p.statusNotes(), failure);
    }
}

// With no address space left the worker cannot start (its copy of the input or its thread's stack
// cannot be had): the processor must not look busy forever, and the next start works.
TEST (AnalysisWorker, WorkerThatCannotStartLeavesTheProcessorIdle)
{
    TolvoAudioProcessor p;
    CountingListener listener;
    p.listeners.add (&listener);
    p.analysisInput.mix.setSize (2, 8 << 20); // 64 MB to copy: more than any free heap holds

    {
        AddressSpaceLimit limit (1 << 20);
        ASSERT_TRUE (limit.isApplied());
        p.startAnalysisThread();
    }

    EXPECT_FALSE (p.analysing.load());
    EXPECT_FALSE (p.analysisThread.joinable());
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (p.statusNotes(), "Analysis could not start"); // stays after the run would have ended

    p.analysisInput.mix = juce::AudioBuffer<float>();
    p.startAnalysisThread();   // an empty input: the analysis says so
    EXPECT_EQ (p.statusNotes(), "");
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    EXPECT_EQ (p.analysisResult.summary, "Audio too short to analyse");
    p.listeners.remove (&listener);
}

// The take-over alone, with a finished result parked as the worker parks it.
TEST (AnalysisWorker, TakeOverRenumbersRefreshesAndQuantisesWhenAsked)
{
    auto parkedResult = [] (int hits)
    {
        Analysis::Result r;
        r.bpm = 120.0;
        r.duration = 4.0;
        for (int i = 0; i < hits; ++i)
            r.hits.push_back (Analysis::makeUserHit (i + 1, 0.3 * i + 0.01, i % 2 == 0 ? kick : hatC));
        return r;
    };

    struct Case { const char* what; bool autoQuantize; int division; int hits; bool quantised; };
    const Case cases[] {
        { "auto-quantise on, grid on",  true,  16, 12, true },
        { "auto-quantise on, grid off", true,  0,  12, false },
        { "auto-quantise off",          false, 16, 12, false },
        { "no hits",                    true,  16, 0,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TolvoAudioProcessor p;
        CountingListener listener;
        p.listeners.add (&listener);
        p.autoQuantize = c.autoQuantize;
        p.exportOptions.division = c.division;
        p.nextHitId = 40;
        p.laneVisible.fill (false);

        p.pendingResult = parkedResult (c.hits);
        p.resultReady = true;
        p.takeOverAnalysisResult();

        EXPECT_FALSE (p.resultReady.load());
        EXPECT_EQ (listener.calls, 1);
        ASSERT_EQ ((int) p.analysisResult.hits.size(), c.hits);
        for (int i = 0; i < c.hits; ++i)
        {
            EXPECT_EQ (p.analysisResult.hits[(size_t) i].id, 40 + i);
            const double step = std::round (p.analysisResult.hits[(size_t) i].time / 0.125) * 0.125;
            EXPECT_EQ (p.analysisResult.hits[(size_t) i].time == step, c.quantised);
        }
        EXPECT_EQ (p.nextHitId, 40 + c.hits);
        ASSERT_NE (p.previewHits.load(), nullptr);
        EXPECT_EQ ((int) p.previewHits.load()->hits.size(), c.hits);
        EXPECT_NE (p.previewAudio.load(), nullptr);

        // Lanes with hits are shown, the others hidden; with no hits every lane is shown.
        EXPECT_TRUE (p.laneVisible[kick]);
        EXPECT_EQ (p.laneVisible[snare], c.hits == 0);
        p.listeners.remove (&listener);
    }
}

// The hits and the file they came from travel together: a save while another loop is analysed, or
// after that analysis was stopped, pairs the installed hits with their own file, and a new file
// takes over only with its own result.
TEST (AnalysisWorker, SourceFileChangesOnlyWithTheResultOfItsAnalysis)
{
    TestAudio::ScratchDir dir;
    const auto first = LoopFixtures::writeLoop (dir, "first.wav", 2.0);
    const auto second = LoopFixtures::writeLoop (dir, "second.wav", 3.0);

    TolvoAudioProcessor p;
    const auto saved = [&p]
    {
        const auto xml = StateTest::saveStateXml (p);
        const auto* hits = xml != nullptr ? xml->getChildByName ("Hits") : nullptr;
        return hits != nullptr ? std::make_pair (hits->getStringAttribute ("sourceFile"), hits->getDoubleAttribute ("duration"))
                               : std::make_pair (juce::String ("no Hits"), 0.0);
    };

    p.loadLoopAndAnalyse (first);
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    ASSERT_EQ (saved(), std::make_pair (first.getFullPathName(), 2.0));

    // A save while the second loop is analysed, and after that analysis is stopped.
    p.loadLoopAndAnalyse (second);
    EXPECT_EQ (saved(), std::make_pair (first.getFullPathName(), 2.0));
    p.stopAnalysisThread();
    p.takeOverAnalysisResult();
    EXPECT_EQ (saved(), std::make_pair (first.getFullPathName(), 2.0));

    // Analysing the loaded input again (the second loop) brings its file with its hits.
    p.startAnalysisThread();
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    EXPECT_EQ (p.sourceFile, first); // parked, not installed yet
    p.takeOverAnalysisResult();
    EXPECT_EQ (saved(), std::make_pair (second.getFullPathName(), 3.0));

    // Stems have no file; it goes when their hits come.
    p.loadStemsAndAnalyse ({ first }, { kick });
    EXPECT_EQ (p.sourceFile, second);
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    EXPECT_EQ (saved(), std::make_pair (juce::String(), 2.0));

    // A restored project's loop is the input of the next analysis, and keeps its file through it.
    StateTest::restore (p, StateTest::blockFromText ("<TolvoState><Hits duration=\"3\" sourceFile=\""
                                                     + second.getFullPathName() + "\"/></TolvoState>"));
    EXPECT_EQ (p.sourceFile, second);
    p.startAnalysisThread();
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    EXPECT_EQ (saved(), std::make_pair (second.getFullPathName(), 3.0));
    EXPECT_GE (p.analysisResult.hits.size(), 4u);
}

// The first analysis of a process builds the built-in classifier. Stopping it must not wait for
// that build: the stopped analysis leaves it (abandoning it when it was the one building), and an
// analysis that still needs it (one already waiting included) gets it all the same.
TEST (AnalysisWorker, StoppingTheFirstAnalysisDoesNotWaitForTheClassifier)
{
    if (TrainingCorpus::isBuilt())
        GTEST_SKIP() << "an earlier test in this process built the classifier";

    TestAudio::ScratchDir dir;
    const auto file = LoopFixtures::writeLoop (dir, "loop.wav", 2.0);

    TolvoAudioProcessor first, second;
    first.loadLoopAndAnalyse (file);
    second.loadLoopAndAnalyse (file);
    first.stopAnalysisThread();
    EXPECT_FALSE (TrainingCorpus::isBuilt());
    EXPECT_FALSE (first.analysing.load());
    EXPECT_EQ (first.classifier, nullptr);

    ASSERT_TRUE (LoopFixtures::waitForWorker (second));
    EXPECT_TRUE (TrainingCorpus::isBuilt());
    second.takeOverAnalysisResult();
    EXPECT_GE (second.analysisResult.hits.size(), 4u);
    EXPECT_EQ (second.classifier, TrainingCorpus::shared());
}

// However many stems, the analysis runs on its worker and the process's pool: together at most one
// thread fewer than the cores (at least one), and all of them below normal priority. A thread that
// comes and goes during the run counts whatever its name (a thread is born with the process's name
// and may not have renamed itself yet when it is seen); threads that live through it unnamed as
// analysis threads are the host's (here: the test runner's and the sanitizer's) and do not count.
TEST (AnalysisWorker, SixteenStemsRunOnTheBoundedPool)
{
    TestAudio::ScratchDir dir;
    std::vector<juce::File> stems;
    for (int i = 0; i < 16; ++i)
        stems.push_back (LoopFixtures::writeLoop (dir, "stem" + juce::String (i) + ".wav", 3.0));

    TolvoAudioProcessor p;
    p.classifier = std::make_shared<const KnnClassifier>(); // no corpus build: the stems alone
    const auto before = ThreadCensus::take();
    const int mainNice = ThreadCensus::niceOfMainThread();

    p.loadStemsAndAnalyse (stems, {});
    std::vector<std::vector<ThreadCensus::Thread>> samples;
    while (p.analysing.load())
    {
        samples.push_back (ThreadCensus::take());
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    const auto after = ThreadCensus::take();

    const auto nameIn = [] (const std::vector<ThreadCensus::Thread>& census, int id) -> juce::String
    {
        for (const auto& t : census)
            if (t.id == id)
                return t.name;
        return "(gone)";
    };
    const auto isAnalysis = [&] (const ThreadCensus::Thread& t)
    {
        return t.name == Parallel::kThreadName || nameIn (after, t.id) == Parallel::kThreadName;
    };
    const auto livesThrough = [&] (const ThreadCensus::Thread& t)
    {
        return nameIn (before, t.id) != "(gone)" || nameIn (after, t.id) != "(gone)";
    };

    ASSERT_FALSE (samples.empty());
    int most = 0;
    for (const auto& census : samples)
    {
        int counted = 0;
        for (const auto& t : census)
        {
            if (t.name == Parallel::kThreadName)
            {
                EXPECT_GT (t.nice, mainNice) << "analysis thread " << t.id;
            }
            if (isAnalysis (t) || ! livesThrough (t))
                ++counted;
        }
        most = std::max (most, counted);
    }

    EXPECT_LE (most, std::max (1, Parallel::coreCount() - 1));
    p.takeOverAnalysisResult();
    EXPECT_GT (p.analysisResult.onsetCount, 0);
}
