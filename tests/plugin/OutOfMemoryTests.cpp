// Out of memory is a message, never the end of the process: loads that do not fit change nothing and
// say "Not enough memory to load the file", an analysis that memory runs out under fails, and the
// way out keeps memory to save with.

#include "plugin/PluginProcessor.h"
#include "analysis/MemoryHeadroom.h"
#include "plugin/standalone/SpareMemory.h"
#include "plugin/UserContent.h"

#include "LoopFixtures.h"
#include "StateTestSupport.h"
#include "analysis/KnnClassifier.h"
#include "support/AddressSpaceLimit.h"
#include "support/RefusedMemalign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
constexpr rlim_t kMB = 1 << 20;

// An analysis without the built-in classifier: these tests are about memory, not about lanes.
void skipCorpus (TolvoAudioProcessor& p) { p.classifier = std::make_shared<const KnnClassifier>(); }

juce::String loadFailureOf (const TolvoAudioProcessor& p)
{
    const juce::ScopedLock lock (p.stateLock);
    return p.loadFailure;
}

// True in a fresh process of this test binary that runs only the current test. Called in the test's
// first process, it runs the test again in such a process, expects it to pass there and gives false.
// An address-space limit bites only where memory must be newly mapped: in a process that ran other
// tests or an analysis, the C library serves a load from what they freed, in any thread's heap.
bool inFreshProcess()
{
    if (std::getenv ("TOLVO_FRESH_PROCESS") != nullptr)
        return true;

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    setenv ("TOLVO_FRESH_PROCESS", "1", 1);
    const bool started = child.start (juce::StringArray { self.getFullPathName(),
                                                          juce::String ("--gtest_filter=") + test->test_suite_name() + "." + test->name() });
    unsetenv ("TOLVO_FRESH_PROCESS");
    EXPECT_TRUE (started);
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    return false;
}

// From no room at all to plenty, a 30 s loop or stem set either becomes the analysis input whole, or
// leaves the input, hits and file as they were and names the file on the status line.
void sweepLoads (const std::function<void (TolvoAudioProcessor&, const juce::File&)>& load,
                 const std::function<bool (const Analysis::Input&)>& isLoaded)
{
    TestAudio::ScratchDir dir;
    const auto big = LoopFixtures::writeLoop (dir, "long.wav", 30.0);

    // Hits and a loop to keep, set up without an analysis: its threads would leave freed memory behind
    // that would serve the loads below.
    TolvoAudioProcessor p;
    skipCorpus (p);
    for (const auto& groove : p.factoryGrooves)
        if (groove.name == "Trap Basic")
            p.applyGrooveData (groove);
    p.analysisInput.mix.setSize (2, 2 * 44100);
    p.analysisInput.mix.clear();
    const auto hits = p.analysisResult.hits.size();
    ASSERT_GT (hits, 0u);

    int refused = 0, taken = 0;
    for (rlim_t headroom = 0; headroom <= 64 * kMB; headroom += 4 * kMB)
    {
        SCOPED_TRACE (headroom / kMB);
        const int samplesBefore = p.analysisInput.mix.getNumSamples();
        const auto stemsBefore = p.analysisInput.stems.size();
        {
            AddressSpaceLimit limit (headroom);
            ASSERT_TRUE (limit.isApplied());
            load (p, big);
        }
        p.stopAnalysisThread(); // the input is what counts here

        if (loadFailureOf (p) == "long.wav: Not enough memory to load the file")
        {
            ++refused;
            EXPECT_EQ (p.analysisInput.mix.getNumSamples(), samplesBefore);
            EXPECT_EQ (p.analysisInput.stems.size(), stemsBefore);
        }
        else
        {
            ++taken;
            EXPECT_TRUE (isLoaded (p.analysisInput));
            EXPECT_EQ (loadFailureOf (p), "");
        }
        EXPECT_EQ (p.analysisResult.hits.size(), hits);
        EXPECT_EQ (p.sourceFile, juce::File());
    }
    EXPECT_GT (refused, 0);
    EXPECT_GT (taken, 0);
}
} // namespace

// FFTW cannot fail an allocation, so it draws on its reserve: the run that needed it fails and
// installs nothing, and the next one works.
TEST (OutOfMemory, AnalysisThatNeedsTheFftReserveFailsAndTheNextOneWorks)
{
    TestAudio::ScratchDir dir;
    const auto file = LoopFixtures::writeLoop (dir, "loop.wav", 4.0);
    TolvoAudioProcessor p;
    skipCorpus (p);

    {
        const RefusedMemalign::Scope refusing;
        p.loadLoopAndAnalyse (file);
        ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    }
    p.takeOverAnalysisResult();
    EXPECT_EQ (p.statusNotes(), "Analysis failed: not enough memory");
    EXPECT_TRUE (p.analysisResult.hits.empty());
    EXPECT_EQ (p.sourceFile, juce::File());

    p.startAnalysisThread();
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();
    EXPECT_EQ (p.statusNotes(), "");
    EXPECT_EQ (p.sourceFile, file);
    EXPECT_GE (p.analysisResult.hits.size(), 4u);
}

TEST (OutOfMemory, LoopThatDoesNotFitChangesNothingAndSaysSo)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's allocator ends the process on a failed allocation";
    if (! inFreshProcess())
        return;

    sweepLoads ([] (TolvoAudioProcessor& p, const juce::File& file) { p.loadLoopAndAnalyse (file); },
                [] (const Analysis::Input& in) { return in.mix.getNumSamples() == 30 * 44100 && in.stems.empty(); });
}

TEST (OutOfMemory, StemsThatDoNotFitChangeNothingAndSaySo)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's allocator ends the process on a failed allocation";
    if (! inFreshProcess())
        return;

    sweepLoads ([] (TolvoAudioProcessor& p, const juce::File& file) { p.loadStemsAndAnalyse ({ file, file }, { kick, snare }); },
                [] (const Analysis::Input& in) { return in.mix.getNumSamples() == 0 && in.stems.size() == 2; });
}

// A user groove of the most hits there may be: from no room to plenty it replaces the loop whole, or
// not at all and says so.
TEST (OutOfMemory, GroovesThatDoNotFitAreAppliedWholeOrNotAtAll)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's allocator ends the process on a failed allocation";
    if (! inFreshProcess())
        return;

    StateTest::TemporaryHome home;
    TolvoAudioProcessor p;
    constexpr int kHits = 65536;
    {
        juce::String text;
        text.preallocateBytes (48 * kHits);
        text << "<TolvoGroove bpm=\"120\" loopBeats=\"64\">";
        for (int i = 0; i < kHits; ++i)
            text << "<H t=\"" << juce::String (i * 0.0004, 4) << "\" v=\"0.5\" inst=\"kick\"/>";
        text << "</TolvoGroove>";
        ASSERT_TRUE (p.getUserGroovesDirectory().getChildFile ("Dense.tolvogroove").replaceWithText (text));
    }

    for (const auto& groove : p.factoryGrooves)
        if (groove.name == "Trap Basic")
            p.applyGrooveData (groove);
    const auto factoryHits = p.analysisResult.hits.size();
    const auto factoryPreview = p.previewHits.load()->hits.size();
    ASSERT_GT (factoryHits, 0u);

    int refused = 0, applied = 0;
    for (rlim_t headroom = 0; headroom <= 96 * kMB; headroom += 8 * kMB)
    {
        SCOPED_TRACE (headroom / kMB);
        UserContent::Outcome outcome;
        {
            AddressSpaceLimit limit (headroom);
            ASSERT_TRUE (limit.isApplied());
            outcome = UserContent::loadGroove (p, "Dense");
        }

        if (loadFailureOf (p) == "Dense: Not enough memory to load the file")
        {
            ++refused;
            EXPECT_EQ (p.analysisResult.hits.size(), factoryHits);
            EXPECT_EQ (p.analysisResult.summary, "Trap Basic (Trap)");
            EXPECT_EQ (p.previewHits.load()->hits.size(), factoryPreview);
        }
        else
        {
            ++applied;
            EXPECT_EQ (outcome, UserContent::Outcome::done);
            EXPECT_EQ (p.analysisResult.hits.size(), (size_t) kHits);
            EXPECT_EQ (p.previewHits.load()->hits.size(), (size_t) kHits);
            EXPECT_EQ (p.analysisResult.summary, "Dense (User)");
            for (const auto& groove : p.factoryGrooves) // back to the factory groove for the next size
                if (groove.name == "Trap Basic")
                    p.applyGrooveData (groove);
        }
    }
    EXPECT_GT (refused, 0);
    EXPECT_GT (applied, 0);
}

// The Standalone's spare block holds address space until it is given back; then what did not fit does.
TEST (OutOfMemory, SpareMemoryMakesRoomWhenGivenBack)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's runtime maps memory of its own under an address-space limit";

    SpareMemory spare (32 * kMB);
    ASSERT_TRUE (spare.isHeld());
    AddressSpaceLimit limit (4 * kMB);
    ASSERT_TRUE (limit.isApplied());

    EXPECT_FALSE (MemoryHeadroom::hasRoomFor (16 * kMB));
    spare.release();
    spare.release(); // once is enough; a second time does nothing
    EXPECT_FALSE (spare.isHeld());
    EXPECT_TRUE (MemoryHeadroom::hasRoomFor (16 * kMB));
    limit.lift();
    EXPECT_TRUE (MemoryHeadroom::hasRoomFor (1024 * kMB));
}

// A saved session whose loop does not fit comes back with its hits and without the loop's audio, and
// says so; from no room to plenty, nothing in between. A loop that comes back leaves the interface the
// memory an analysis leaves it, to draw the window the session opens in.
TEST (OutOfMemory, RestoredLoopThatDoesNotFitKeepsItsHitsAndSaysSo)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's allocator ends the process on a failed allocation";
    if (! inFreshProcess())
        return;

    TestAudio::ScratchDir dir;
    const auto big = LoopFixtures::writeLoop (dir, "long.wav", 30.0);
    const auto block = StateTest::blockFromText ("<TolvoState><Hits bpm=\"120\" loopBeats=\"60\" duration=\"30\" sourceFile=\""
                                                 + big.getFullPathName() + "\"><H t=\"0.5\" inst=\"kick\"/>"
                                                 "<H t=\"1\" inst=\"snare\"/></Hits></TolvoState>");

    int refused = 0, restored = 0;
    bool leftRoomToDraw = true;
    for (rlim_t headroom = 0; headroom <= 128 * kMB; headroom += 8 * kMB)
    {
        SCOPED_TRACE (headroom / kMB);
        TolvoAudioProcessor p;
        {
            AddressSpaceLimit limit (headroom);
            ASSERT_TRUE (limit.isApplied());
            StateTest::restore (p, block);
            leftRoomToDraw = MemoryHeadroom::hasRoomFor (MemoryHeadroom::kLeftToOthers);
        }

        EXPECT_EQ (p.analysisResult.hits.size(), 2u);
        EXPECT_EQ (p.sourceFile, big);
        if (loadFailureOf (p) == "long.wav: Not enough memory to load the file")
        {
            ++refused;
            EXPECT_EQ (p.analysisInput.mix.getNumSamples(), 0);
            EXPECT_TRUE (p.analysisResult.monoAudio.empty());
        }
        else
        {
            ++restored;
            EXPECT_TRUE (leftRoomToDraw);
            EXPECT_EQ (loadFailureOf (p), "");
            EXPECT_EQ (p.analysisInput.mix.getNumSamples(), 30 * 44100);
            EXPECT_EQ (p.analysisResult.monoAudio.size(), (size_t) (30 * 44100));
        }
    }
    EXPECT_GT (refused, 0);
    EXPECT_GT (restored, 0);
}
