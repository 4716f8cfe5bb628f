// Every thread a host and the editor bring, at once: the audio thread plays, a host thread saves
// and restores, an automation thread moves parameters, and the message thread loads loops and
// stems, applies kits and grooves, edits and quantises hits, bounces, exports, and saves and loads
// user grooves and kits, while the processor's timer installs finished analyses. Under ThreadSanitizer (scripts/test-tsan.sh) this is the run
// that shows a data race; everywhere it shows that nothing deadlocks, the output stays finite, the
// listeners are told on the message thread only, every saved state pairs its hits with their own
// loop and every saved state holds one kit whole, never lanes of two.
#include "LoopFixtures.h"
#include "StateTestSupport.h"

#include "analysis/KnnClassifier.h"
#include "editor/KitBrowser.h"
#include "editor/LoopExport.h"
#include "plugin/StateXml.h"
#include "plugin/UserContent.h"
#include "sound/ClassPatches.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

struct MessageThreadListener : TolvoAudioProcessor::Listener
{
    void tolvOStateChanged() override
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++elsewhere;
    }
    std::atomic<int> elsewhere { 0 };
};

bool finite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// The lanes' synth patches as each factory kit sets them, and as a new instance and the user kit
// below have them (every lane's default): a saved state must hold one of these sets whole. A kit
// applied while the host saves would otherwise give some lanes of the new kit and some of the old.
struct WholeKits
{
    using Patches = std::array<Synth::PatchValues, kNumInst>;

    explicit WholeKits (const std::vector<FactoryKit>& kits)
    {
        sets.push_back (patchesOf (FactoryKit())); // uses no lane
        for (const auto& kit : kits)
            sets.push_back (patchesOf (kit));
    }

    bool holdsOne (const juce::XmlElement& state) const
    {
        const auto* engine = state.getChildByName ("TolvoEngine");
        if (engine == nullptr)
            return false;

        Patches saved;
        std::array<bool, kNumInst> seen {};
        for (const auto* slot : StateXml::exactChildren (*engine, "Slot"))
        {
            const Inst lane = instFromKey (slot->getStringAttribute ("key"));
            const auto* patch = slot->getChildByName ("Patch");
            if (lane < 0 || lane >= kNumInst || patch == nullptr)
                return false;
            saved[(size_t) lane] = StateXml::readPatch (*patch, Synth::classDefault (lane));
            seen[(size_t) lane] = true;
        }

        return std::all_of (seen.begin(), seen.end(), [] (bool b) { return b; })
               && std::any_of (sets.begin(), sets.end(), [&saved] (const Patches& set) { return same (set, saved); });
    }

    static Patches patchesOf (const FactoryKit& kit)
    {
        Patches patches;
        for (int lane = 0; lane < kNumInst; ++lane)
        {
            auto& patch = patches[(size_t) lane];
            patch = kit.used[(size_t) lane] ? kit.patches[(size_t) lane] : Synth::classDefault ((Inst) lane);
            Synth::clampPatch (patch); // as a restore reads it back
        }
        return patches;
    }

    // Equal but for the rounding of the saved text.
    static bool same (const Patches& a, const Patches& b)
    {
        for (size_t lane = 0; lane < a.size(); ++lane)
            for (int i = 0; i < Synth::kNumParams; ++i)
            {
                const float x = a[lane].values[(size_t) i], y = b[lane].values[(size_t) i];
                if (std::abs (x - y) > 1.0e-5f * std::max (1.0f, std::abs (x)))
                    return false;
            }
        return true;
    }

    std::vector<Patches> sets;
};

// The loops' lengths in seconds, by path: a saved state with one of these files must carry the
// duration of that file's analysis.
struct LoopLengths
{
    bool pairs (const juce::XmlElement& state) const
    {
        const auto* hits = state.getChildByName ("Hits");
        if (hits == nullptr)
            return false;
        const auto path = hits->getStringAttribute ("sourceFile");
        const double duration = hits->getDoubleAttribute ("duration");
        for (const auto& [file, seconds] : loops)
            if (path == file.getFullPathName())
                return std::abs (duration - seconds) < 1.0e-6;
        return path.isEmpty();
    }

    std::vector<std::pair<juce::File, double>> loops;
};
} // namespace

TEST (ThreadStress, AudioHostAutomationAndMessageThreadsAtOnce)
{
    TestAudio::ScratchDir dir;
    const StateTest::TemporaryHome home; // the user grooves and kits go there
    const auto loopA = LoopFixtures::writeLoop (dir, "a.wav", 2.0);
    const auto loopB = LoopFixtures::writeLoop (dir, "b.wav", 3.0);
    const LoopLengths lengths { { { loopA, 2.0 }, { loopB, 3.0 } } };

    TolvoAudioProcessor p;
    p.classifier = std::make_shared<const KnnClassifier>(); // no corpus build: analyses end quickly
    const WholeKits wholeKits (p.factoryKits);
    MessageThreadListener listener;
    p.listeners.add (&listener);
    p.prepareToPlay (48000.0, 256);
    p.playing = true;

    TolvoAudioProcessor kitSource;
    kitSource.engine.sources[snare].mode = 2;
    kitSource.engine.sources[snare].gainDb = -6.0f;
    kitSource.noteMap[kick] = 35;
    const auto userKit = kitSource.engineStateToXml();

    std::atomic<bool> stop { false }, holdRestores { false };
    std::atomic<int> audioBlocks { 0 }, nonFiniteBlocks { 0 }, saves { 0 }, restores { 0 }, unpaired { 0 }, mixedKits { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int block = 0; ! stop; ++block)
        {
            juce::MidiBuffer midi;
            if (block % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block % 20, (juce::uint8) 100), block % 256);
            p.previewMode = (block / 64) % 2;
            p.processBlock (buffer, midi);
            if (! finite (buffer))
                ++nonFiniteBlocks;
            ++audioBlocks;
            if (block % 4 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread host ([&]
    {
        juce::MemoryBlock state;
        for (int round = 0; ! stop; ++round)
        {
            p.getStateInformation (state);
            ++saves;
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            if (xml == nullptr || ! lengths.pairs (*xml))
                ++unpaired;
            if (xml == nullptr || ! wholeKits.holdsOne (*xml))
                ++mixedKits;
            if (round % 3 == 2 && ! holdRestores)
            {
                p.setStateInformation (state.getData(), (int) state.getSize());
                ++restores;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (7);
        const auto& parameters = p.getParameters();
        while (! stop)
        {
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    // The message thread: the editor's operations, with the timer running between them. It goes on
    // for a few seconds and until every thread has done enough (a slow machine or a sanitizer
    // build needs longer), but never for more than a minute on a quiet optimised build.
    int installs = 0;
    const auto start = Clock::now();
    const auto enough = [&]
    {
        const auto elapsed = Clock::now() - start;
        if (elapsed > std::chrono::duration<double> (WaitBounds::seconds (60.0)))
            return true;
        return elapsed > std::chrono::seconds (3) && saves >= 20 && restores >= 5 && installs >= 3;
    };

    for (int step = 0; ! enough(); ++step)
    {
        switch (step % 12)
        {
            case 0:
            {
                // One analysis runs to its end while the host saves, so the timer installs it.
                const auto& loop = step % 20 == 0 ? loopA : loopB;
                p.loadLoopAndAnalyse (loop);
                holdRestores = true; // a restore would stop it
                for (int i = 0; i < 10000 && (p.analysing || p.resultReady); ++i)
                    MessagePump::runFor (1);
                holdRestores = false;
                const juce::ScopedLock lock (p.stateLock);
                installs += p.sourceFile == loop ? 1 : 0;
                break;
            }
            case 1: p.loadLoopAndAnalyse (loopA); break;
            case 2: p.loadStemsAndAnalyse ({ loopA, loopB }, { kick }); break;
            case 3: p.applyGrooveData (p.factoryGrooves[(size_t) step % p.factoryGrooves.size()]); break;
            case 4:
                // The kit browser's factory kits, two in a row so that a save meets one kit replacing another.
                KitBrowser::applyFactoryKit (p, p.factoryKits[(size_t) step % p.factoryKits.size()]);
                KitBrowser::applyFactoryKit (p, p.factoryKits[(size_t) (step + 1) % p.factoryKits.size()]);
                break;
            case 5:
                p.engineStateFromXml (*userKit);
                p.notifyListeners();
                break;
            case 6:
            {
                // Edits in the editor: a velocity and a deletion, through the processor's operations.
                std::vector<int> ids;
                {
                    const juce::ScopedLock lock (p.stateLock);
                    for (const auto& hit : p.analysisResult.hits)
                        ids.push_back (hit.id);
                }
                if (ids.size() > 1)
                    p.setHitVelocity (ids[1], 0.5f);
                if (! ids.empty())
                    p.deleteHitsWithId (ids.front());
                break;
            }
            case 7:
            {
                {
                    const juce::ScopedLock lock (p.stateLock);
                    p.exportOptions.division = 16;
                    p.autoQuantize = step % 20 == 7;
                }
                p.addHitAt (0.5, snare);
                p.quantizeAllHits();
                break;
            }
            case 8:
                EXPECT_TRUE (finite (p.renderResynthAudio (48000.0)));
                break;
            case 9:
                // The groove browser's save and load.
                UserContent::saveGroove (p, "stress");
                UserContent::loadGroove (p, "stress");
                break;
            case 10:
                // The kit browser's save and the export buttons.
                UserContent::saveKit (p, "stress");
                LoopExport::write (LoopExport::Kind::midi, p, dir.file ("export.mid"));
                LoopExport::write (LoopExport::Kind::audio, p, dir.file ("export.wav"));
                break;
            default:
                p.startAnalysisThread();
                break;
        }
        MessagePump::runFor (5);
    }

    stop = true;
    audio.join();
    host.join();
    automation.join();
    p.stopAnalysisThread();
    MessagePump::runFor (50);
    p.listeners.remove (&listener);

    EXPECT_GT (audioBlocks.load(), 100);
    EXPECT_GE (saves.load(), 20);
    EXPECT_GE (restores.load(), 5);
    EXPECT_GE (installs, 3);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (unpaired.load(), 0);
    EXPECT_EQ (mixedKits.load(), 0);
    EXPECT_EQ (listener.elsewhere.load(), 0);
}
