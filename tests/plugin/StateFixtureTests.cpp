/*
 * Opens saved states and user files kept as fixtures and checks where their values land in a fresh
 * TolvoAudioProcessor. Each state fixture is parsed as XML, turned back into a state block and
 * handed to restore, the same path a host's saved state takes. The full state covers the parameter
 * tree, the engine's sources and their extras, the note map, export options, lane visibility and
 * the analysis result; the partial one checks what is filled in or left alone when elements are
 * missing. User grooves and presets are copied into the processor's user folders and loaded by
 * name.
 */
#include "StateTestSupport.h"

#include "plugin/UserContent.h"
#include "sound/ClassPatches.h"

#include <gtest/gtest.h>

using namespace StateTest;

// Saved states and user files as earlier builds wrote them: a change that stops them from opening
// fails here.
namespace
{
// The folder named by TOLVO_FIXTURES_DIR, with the saved states under "state" and the groove and
// preset files under "user".
const juce::File fixtures { TOLVO_FIXTURES_DIR };

// On a file that does not parse, this records a non-fatal failure naming the fixture and returns
// an empty block, so the test goes on without dereferencing null.
juce::MemoryBlock fixtureBlock (const char* name)
{
    const auto xml = juce::parseXML (fixtures.getChildFile ("state").getChildFile (name));
    EXPECT_NE (xml, nullptr) << name;
    return xml != nullptr ? blockFromXml (*xml) : juce::MemoryBlock();
}
} // namespace

TEST (StateFixtures, FullStateOpens)
{
    TolvoAudioProcessor p;
    restore (p, fixtureBlock ("full.xml"));

    EXPECT_FLOAT_EQ (paramValue (p, "masterGainDb"), -6.5f);
    EXPECT_FLOAT_EQ (paramValue (p, "syncToHost"), 1.0f);
    EXPECT_EQ ((int) p.apvts.state.getProperty ("uiScale"), 125);

    // The engine's values must match what the fixture holds exactly; each float used here is
    // exactly representable, so EXPECT_EQ is enough.
    const auto& sn = p.engine.sources[snare];
    EXPECT_EQ (sn.mode.load(), 2);
    EXPECT_EQ (sn.gainDb.load(), -3.5f);
    EXPECT_TRUE (sn.mute.load());
    EXPECT_EQ (sn.patch.get (Synth::Param::tonPitch), 321.5f);
    EXPECT_TRUE (sn.extras[1].enabled.load());
    EXPECT_EQ (sn.extras[1].kind.load(), 1);
    EXPECT_EQ (sn.extras[1].tune.load(), 7.0f);
    EXPECT_EQ (sn.extras[1].patch.get (Synth::Param::nzDecay), 123.25f);
    // The parameter tree must mirror the engine after a restore: the snare's mode of 2 in the
    // engine reads back as 2.0 from "snare.mode".
    EXPECT_FLOAT_EQ (paramValue (p, "snare.mode"), 2.0f);
    EXPECT_FLOAT_EQ (paramValue (p, "hatC.solo"), 1.0f);

    EXPECT_EQ (p.noteMap[kick].load(), 35);
    EXPECT_EQ (p.noteMap[other].load(), 100);
    EXPECT_EQ (p.noteMap[snare].load(), 38);

    EXPECT_EQ (p.exportOptions.division, 16);
    EXPECT_EQ (p.exportOptions.strength, 0.75f);
    EXPECT_TRUE (p.exportOptions.swing);
    EXPECT_TRUE (p.autoQuantize);
    EXPECT_FALSE (p.laneVisible[tomM]);
    EXPECT_TRUE (p.laneVisible[tomH]);

    const auto& r = p.analysisResult;
    // These doubles are compared exactly, 5.13 included, so the restore must parse the stored text
    // to the same nearest double as the literal.
    EXPECT_EQ (r.bpm, 93.5);
    EXPECT_EQ (r.loopBeats, 8.0);
    EXPECT_EQ (r.duration, 5.13);
    ASSERT_EQ (r.hits.size(), 4u);
    EXPECT_EQ (r.hits[1].time, 0.321);
    EXPECT_EQ (r.hits[1].inst, snare);
    EXPECT_EQ (r.hits[1].suggestion, clap);
    EXPECT_TRUE (r.hits[1].flagged);
    EXPECT_EQ (r.hits[2].inst, other);
    EXPECT_TRUE (r.hits[3].user);

    // The source file is gone: the hits stay, without audio.
    EXPECT_EQ (p.sourceFile.getFullPathName(), "/nonexistent/Projects/Breaks/amen-loop.wav");
    EXPECT_TRUE (r.monoAudio.empty());
    ASSERT_NE (p.previewHits.load(), nullptr);
    EXPECT_EQ (p.previewHits.load()->hits.size(), 4u);
}

TEST (StateFixtures, PartialStateFillsInDefaults)
{
    TolvoAudioProcessor p;
    // The snare's gain is set and pushed into the parameter tree before the restore, so the check
    // at the end can tell that a state without a snare element leaves it as it was.
    p.engine.sources[snare].gainDb = -9.0f;
    p.syncApvtsFromEngineSlot (snare);
    restore (p, fixtureBlock ("partial.xml"));

    EXPECT_FLOAT_EQ (paramValue (p, "masterGainDb"), 3.0f);
    const auto& k = p.engine.sources[kick];
    EXPECT_EQ (k.mode.load(), 1); // the engine element wins over the parameter tree
    EXPECT_FLOAT_EQ (paramValue (p, "kick.mode"), 1.0f);
    EXPECT_EQ (k.gainDb.load(), -2.0f);
    EXPECT_EQ (k.patch.get (Synth::Param::tonPitch), 55.0f);
    EXPECT_EQ (k.patch.get (Synth::Param::mtOscs), 3.0f);
    // A patch value that the fixture leaves out is expected at the kick's class default.
    EXPECT_EQ (k.patch.get (Synth::Param::tonDecay), Synth::classDefault (kick)[Synth::Param::tonDecay]);
    EXPECT_TRUE (k.extras[0].enabled.load());
    EXPECT_EQ (k.extras[0].gain.load(), 0.8f);
    EXPECT_EQ (k.extras[0].tune.load(), -12.0f);
    EXPECT_EQ (p.engine.sources[snare].gainDb.load(), -9.0f); // no Slot: untouched

    EXPECT_EQ (p.noteMap[kick].load(), 24);
    EXPECT_EQ (p.noteMap[snare].load(), 38);

    const auto& r = p.analysisResult;
    EXPECT_EQ (r.bpm, 140.0);
    EXPECT_EQ (r.loopBeats, 4.0);
    EXPECT_EQ (r.duration, 4.0);
    ASSERT_EQ (r.hits.size(), 2u);
    EXPECT_EQ (r.hits[0].velocity, 0.0f);
    EXPECT_EQ (r.hits[1].velocity, 0.6f);
    EXPECT_TRUE (r.hits[1].user);
    // With no source file in the state, sourceFile is the default, empty juce::File.
    EXPECT_EQ (p.sourceFile, juce::File());
}

TEST (StateFixtures, UserFilesOpen)
{
    TemporaryHome home;
    TolvoAudioProcessor p;
    const auto user = fixtures.getChildFile ("user");
    // Files are copied under their extension; the lists below must give the names without it.
    ASSERT_TRUE (user.getChildFile ("Broken Beat.tolvogroove").copyFileTo (p.getUserGroovesDirectory().getChildFile ("Broken Beat.tolvogroove")));
    ASSERT_TRUE (user.getChildFile ("Layered Snare.tolvopreset").copyFileTo (p.getUserPresetsDirectory().getChildFile ("Layered Snare.tolvopreset")));

    EXPECT_EQ (p.getUserGrooveNames(), std::vector<juce::String> { "Broken Beat" });
    EXPECT_EQ (p.getUserPresetNames(), std::vector<juce::String> { "Layered Snare" });

    ASSERT_EQ (UserContent::loadGroove (p, "Broken Beat"), UserContent::Outcome::done);
    const auto& r = p.analysisResult;
    EXPECT_EQ (r.bpm, 93.5);
    EXPECT_EQ (r.loopBeats, 8.0);
    ASSERT_EQ (r.hits.size(), 4u);
    EXPECT_EQ (r.hits[2].inst, hatC);
    EXPECT_EQ (r.hits[1].velocity, 0.55f);

    // The preset also sets the note map, as the kick's note of 35 shows.
    ASSERT_EQ (UserContent::loadKit (p, "Layered Snare"), UserContent::Outcome::done);
    EXPECT_EQ (p.engine.sources[snare].mode.load(), 2);
    EXPECT_EQ (p.engine.sources[snare].patch.get (Synth::Param::tonPitch), 321.5f);
    // paramValue reads the gain back in dB here, the same -3.5 the engine's snare holds in the
    // full state.
    EXPECT_FLOAT_EQ (paramValue (p, "snare.gain"), -3.5f);
    EXPECT_EQ (p.noteMap[kick].load(), 35);
}
