/*
 * Builds damaged saved states and feeds each one to a single processor, checking its loop state
 * and rendering after every restore. A Mutator, seeded with a fixed number, damages either a copy
 * of the base state's XML or the saved byte block itself. The base comes from a processor with
 * everything set away from its defaults and a short WAV file written to a scratch folder as its
 * source file. The loop restores a state, checks ranges and parameters with expectSaneLoopState,
 * then renders two blocks with a note-on in each and checks every sample.
 */
#include "StateTestSupport.h"
#include "../core/TestAudioFiles.h"

#include "plugin/SaneRanges.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace StateTest;

// Thousands of damaged saved states (flipped bytes, cut blocks, hostile attribute values, elements
// duplicated, dropped or renamed) restored one after another into one processor, which renders
// after each: the process stays up, the loop state stays within its ranges and the output finite.
namespace
{
// Values aimed at parsing edges: non-finite, huge and denormal floats, negative zero, empty and
// non-numeric text, integers just past 32-bit bounds, hex and padded numbers, numbers just past
// small bounds, instrument keys in the wrong case, and paths to special files, folders and
// home-relative names.
const char* const kHostileValues[] {
    "nan", "-nan", "inf", "-inf", "1e308", "-1e308", "1e-320", "-0", "", "abc", "2147483648", "-2147483649",
    "99999999999999999999", "0x10", " 1", "t", "-1", "20", "19", "127", "128", "4.5", "other", "cajon", "KICK",
    "../../etc/passwd", "/dev/zero", "/dev/urandom", "/proc/self/mem", "/tmp", "loop.wav", "~/x.wav",
};

// Names the restore reads, so that a hostile value can also be set under a name that belongs on
// another element.
const char* const kAttributeNames[] {
    "key", "mode", "gainDb", "pan", "velSense", "hybSynth", "hybSample", "mute", "solo", "enabled", "kind", "gain",
    "tune", "ton.pitch", "mt.oscs", "bs.count", "out.gain", "division", "strength", "swingAmount", "bpm",
    "loopBeats", "duration", "sourceFile", "t", "v", "inst", "sug", "conf", "flag", "user", "value", "id", "uiScale",
};

struct Mutator
{
    // With a fixed seed, every run restores the same sequence of states, so the state number in a
    // failure message finds the same damage again.
    juce::Random rng { 20240611 };

    template <typename T, size_t N>
    const T& pick (const T (&items)[N]) { return items[(size_t) rng.nextInt ((int) N)]; }

    // Pre-order, root included, so the list is never empty and any element, the root too, can be
    // chosen.
    static void collect (juce::XmlElement& e, std::vector<juce::XmlElement*>& all)
    {
        all.push_back (&e);
        for (auto* child : e.getChildIterator())
            collect (*child, all);
    }

    void mutateXml (juce::XmlElement& root)
    {
        std::vector<juce::XmlElement*> all;
        collect (root, all);
        auto* e = all[(size_t) rng.nextInt ((int) all.size())];

        // Cases 0 and 1 share a body, so a hostile attribute value is chosen in two of six draws.
        switch (rng.nextInt (6))
        {
            case 0:
            case 1:
            {
                // A hostile value in an existing attribute, or in one that belongs elsewhere.
                const int n = e->getNumAttributes();
                // On an element with attributes, half the time one of its own is overwritten;
                // otherwise a name from kAttributeNames is set, added if the element lacks it.
                const juce::String name = n > 0 && rng.nextBool() ? e->getAttributeName (rng.nextInt (n)) : juce::String (pick (kAttributeNames));
                e->setAttribute (name, pick (kHostileValues));
                break;
            }
            case 2:
                // The root has no parent, so only elements below it are duplicated or removed; the
                // copy is deep and added to the same parent, so the element then appears twice.
                if (e != &root)
                    if (auto* parent = root.findParentElementOf (e))
                        parent->addChildElement (new juce::XmlElement (*e));
                break;
            case 3:
                if (e != &root)
                    if (auto* parent = root.findParentElementOf (e))
                        parent->removeChildElement (e, true);
                break;
            case 4:
                // Only the tag's case changes, so a lookup by exact tag name misses the element.
                e->setTagName (rng.nextBool() ? e->getTagName().toLowerCase() : e->getTagName().toUpperCase());
                break;
            default:
                // Many hits at once, some on the same instant.
                if (auto* hits = root.getChildByName ("Hits"))
                    for (int i = rng.nextInt (400); --i >= 0;)
                    {
                        auto* h = hits->createNewChildElement ("H");
                        h->setAttribute ("t", rng.nextDouble() * 4.0);
                        h->setAttribute ("inst", kTable[(size_t) rng.nextInt (kNumInst)].key);
                        h->setAttribute ("v", rng.nextDouble());
                    }
                break;
        }
    }

    void mutateBytes (juce::MemoryBlock& block)
    {
        if (block.getSize() == 0)
            return;

        if (rng.nextBool())
        {
            for (int i = 1 + rng.nextInt (8); --i >= 0;)
                block[(size_t) rng.nextInt ((int) block.getSize())] = (char) rng.nextInt (256);
        }
        else
        {
            // The new size is in [0, size - 1], so the block always gets shorter and may become
            // empty.
            block.setSize ((size_t) rng.nextInt ((int) block.getSize()));
        }
    }
};

// The ASSERTs in this helper return only from it; the test stops at the HasFatalFailure check
// after rendering.
void expectSaneLoopState (TolvoAudioProcessor& p)
{
    const auto& r = p.analysisResult;
    EXPECT_TRUE (SaneRanges::isSaneBpm (r.bpm)) << r.bpm;
    EXPECT_TRUE (SaneRanges::isSaneLoopBeats (r.loopBeats)) << r.loopBeats;
    // The duration is held to the same range as a hit's time.
    EXPECT_TRUE (SaneRanges::isSaneHitTime (r.duration)) << r.duration;
    EXPECT_LE ((int) r.hits.size(), SaneRanges::kMaxHits);

    for (const auto& h : r.hits)
    {
        ASSERT_TRUE (h.inst >= 0 && h.inst < kNumInst);
        ASSERT_TRUE (h.suggestion >= 0 && h.suggestion < kNumInst);
        ASSERT_TRUE (SaneRanges::isSaneHitTime (h.time));
        ASSERT_TRUE (h.velocity >= 0.0f && h.velocity <= 1.0f);
    }

    for (auto* param : p.getParameters())
        ASSERT_TRUE (std::isfinite (param->getValue())) << param->getName (64);
}
} // namespace

TEST (StateFuzz, DamagedStatesRestoreAndRenderFinitely)
{
    TestAudio::ScratchDir dir;
    const auto loop = dir.file ("loop.wav");
    {
        juce::WavAudioFormat wav;
        // A 4800-sample signal at 48 kHz, a tenth of a second, so the base state names a source
        // file that exists.
        ASSERT_TRUE (TestAudio::writeWithFormat (wav, loop, TestAudio::makeSignal (1, 4800), 48000.0, 16));
    }

    TolvoAudioProcessor source;
    makeEverythingNonDefault (source);
    source.sourceFile = loop;
    const auto base = saveStateXml (source);
    ASSERT_NE (base, nullptr);
    const auto baseBlock = saveState (source);

    // One processor for every state, so whatever a damaged restore leaves behind is carried into
    // the next restore and render.
    TolvoAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.playing = true;
    p.previewMode = 0;

    Mutator mutator;
    juce::AudioBuffer<float> buffer (2, 256);
    constexpr int kStates = 3000;

    for (int i = 0; i < kStates; ++i)
    {
        juce::MemoryBlock block;

        // Every fourth state is damaged at the byte level; the other three get one to four XML
        // mutations on a fresh copy of the base.
        if (i % 4 == 3)
        {
            block = baseBlock;
            mutator.mutateBytes (block);
        }
        else
        {
            juce::XmlElement xml (*base);
            for (int m = 1 + mutator.rng.nextInt (4); --m >= 0;)
                mutator.mutateXml (xml);
            block = blockFromXml (xml);
        }

        restore (p, block);
        expectSaneLoopState (p);

        for (int b = 0; b < 2; ++b)
        {
            juce::MidiBuffer midi;
            // Notes cycle through 36 to 95, and the second block's note-on sits at sample 17
            // rather than 0.
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (i + b) % 60, (juce::uint8) 127), b * 17);
            buffer.clear();
            p.processBlock (buffer, midi);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, s))) << "state " << i;
        }

        // A failed ASSERT in expectSaneLoopState or in the sample check ends the loop here instead
        // of running the remaining states.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
