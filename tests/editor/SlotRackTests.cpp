// The slot rack and its rows: what a drop on a row installs, what the row controls write, and how
// the rack follows the processor (lane visibility, kit loads, state restores, reopened windows).

#include "EditorTestKit.h"
#include "core/TestAudioFiles.h"

#include "editor/SlotRack.h"
#include "plugin/ParamIDs.h"
#include "sound/SampleBank.h"

#include <sys/stat.h>

using namespace EditorTestKit;

namespace
{
// One-shot WAV files of `frames` frames each, written under the scratch folder.
juce::StringArray writeOneShots (const TestAudio::ScratchDir& dir, const juce::StringArray& names, int frames = 2000)
{
    // Each file is one channel of the kit's test signal at 44100 Hz and 16 bit. A failed write is
    // reported, but its path is still returned.
    juce::StringArray paths;
    juce::WavAudioFormat wav;
    for (const auto& name : names)
    {
        const auto file = dir.file (name);
        EXPECT_TRUE (TestAudio::writeWithFormat (wav, file, TestAudio::makeSignal (1, frames), 44100.0, 16));
        paths.add (file.getFullPathName());
    }
    return paths;
}

// Rows are the SlotRow children of the rack's content component, in child order; other children
// are skipped.
std::vector<SlotRow*> allRows (SlotRack& rack)
{
    std::vector<SlotRow*> rows;
    for (auto* c : rack.content.getChildren())
        if (auto* row = dynamic_cast<SlotRow*> (c))
            rows.push_back (row);
    return rows;
}

// Throws when no row has the lane, so a missing row fails the test at once.
SlotRow& rowOf (SlotRack& rack, Inst lane)
{
    for (auto* row : allRows (rack))
        if (row->inst == lane)
            return *row;
    throw std::runtime_error ("no row for the lane");
}

// Lanes of the visible rows, ordered by each row's y, i.e. top to bottom as drawn.
std::vector<Inst> shownLanes (SlotRack& rack)
{
    std::vector<Inst> lanes;
    for (auto* row : allRows (rack))
        if (row->isVisible())
            lanes.push_back (row->inst);
    std::sort (lanes.begin(), lanes.end(), [&rack] (Inst a, Inst b) {
        return rowOf (rack, a).getY() < rowOf (rack, b).getY();
    });
    return lanes;
}

// The info text is taken from the row's last Label child.
juce::String infoTextOf (SlotRow& row)
{
    juce::Label* last = nullptr;
    for (auto* c : row.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            last = l;
    return last->getText();
}

juce::String hiddenTextOf (SlotRack& rack)
{
    for (auto* c : rack.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            return l->getText();
    return "<none>";
}

juce::ToggleButton& rollOf (SlotRow& row) { return *findButton<juce::ToggleButton> (row, "ROLL"); }
// The predicate accepts anything, so this is the row's first ComboBox child, its mode box.
juce::ComboBox& modeOf (SlotRow& row) { return *findChild<juce::ComboBox> (row, [] (auto&) { return true; }); }

// getRawParameterValue gives the plain, unnormalised value, e.g. −6 for a −6 dB gain.
float parameterValue (TolvoAudioProcessor& p, Inst lane, const char* suffix)
{
    return p.apvts.getRawParameterValue (ParamIDs::slotId (lane, suffix))->load();
}

// Converts the plain value to the 0–1 range before setting it, so the host and listeners are told.
void setParameter (TolvoAudioProcessor& p, Inst lane, const char* suffix, float plainValue)
{
    auto* parameter = p.apvts.getParameter (ParamIDs::slotId (lane, suffix));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// The bank the engine holds for the lane; null while none is installed.
std::shared_ptr<const Engine::SampleBank> bankOf (TolvoAudioProcessor& p, Inst lane)
{
    return Engine::snapshotBank (p.engine.sources[(size_t) lane]);
}

struct RackFixture : ::testing::Test
{
    RackFixture()
    {
        rack.setSize (744, 170);
    }

    // Declared before the rack, which takes it by reference: the processor is built first and
    // destroyed last.
    TolvoAudioProcessor processor;
    SlotRack rack { processor };
    // Scratch folder for the files the tests write.
    TestAudio::ScratchDir dir;
};
} // namespace

//==============================================================================
TEST_F (RackFixture, DroppedFilesBecomeEqualVelocityZonesSoftestFirstAndSwitchTheLaneToSample)
{
    auto& row = rowOf (rack, snare);
    const auto paths = writeOneShots (dir, { "a.wav", "b.wav", "c.wav" });
    ASSERT_EQ (parameterValue (processor, snare, ParamIDs::mode), 1.0f); // Synth

    // Drops three files at once, in the order a, b, c.
    row.filesDropped (paths, 10, 10);

    const auto bank = bankOf (processor, snare);
    ASSERT_NE (bank, nullptr);
    ASSERT_EQ (bank->zones.size(), 3u);
    const char* names[] = { "a.wav", "b.wav", "c.wav" };
    for (size_t i = 0; i < 3; ++i)
    {
        // Three equal zones with lo at 0, 1/3 and 2/3, in drop order, so the first file is the
        // softest.
        EXPECT_FLOAT_EQ (bank->zones[i].lo, (float) i / 3.0f);
        ASSERT_EQ (bank->zones[i].samples.size(), 1u);
        EXPECT_EQ (bank->zones[i].samples[0]->fileName, names[i]);
    }
    // The last zone reaches the top of the velocity range.
    EXPECT_EQ (bank->zones[2].hi, 1.0f);
    EXPECT_EQ (infoTextOf (row), "3 samples, velocity-layered");
    EXPECT_EQ (modeOf (row).getText(), "Sample");
    EXPECT_EQ (parameterValue (processor, snare, ParamIDs::mode), 0.0f); // the host parameter follows
    EXPECT_EQ (bankOf (processor, kick), nullptr);                       // only the row's own lane

    // One readable file among others: one zone over the whole range, the rest said to be left out.
    const auto one = writeOneShots (dir, { "ONE.WAV" });
    // readme.txt is never written, so only ONE.WAV loads; a single file covers velocities 0 to 1.
    row.filesDropped ({ dir.file ("readme.txt").getFullPathName(), one[0] }, 0, 0);
    ASSERT_EQ (bankOf (processor, snare)->zones.size(), 1u);
    EXPECT_EQ (bankOf (processor, snare)->zones[0].lo, 0.0f);
    EXPECT_EQ (bankOf (processor, snare)->zones[0].hi, 1.0f);
    EXPECT_EQ (infoTextOf (row), "1 sample; 1 left out");
}

TEST_F (RackFixture, ADropWithNothingReadableKeepsBankAndModeAndSaysSo)
{
    auto& row = rowOf (rack, clap);
    // Installs a two-sample bank first, so the failing drop has something to keep.
    row.filesDropped (writeOneShots (dir, { "a.wav", "b.wav" }), 0, 0);
    const auto before = bankOf (processor, clap);
    // Combo id 3 is Hybrid, stored as mode value 2.
    modeOf (row).setSelectedId (3, juce::sendNotificationSync); // Hybrid

    const auto junk = dir.file ("junk.wav");
    junk.replaceWithText ("not audio");
    // One file that is not audio and one that doesn't exist: neither decodes.
    row.filesDropped ({ junk.getFullPathName(), dir.file ("missing.wav").getFullPathName() }, 0, 0);

    // The same shared pointer: the bank object was not replaced.
    EXPECT_EQ (bankOf (processor, clap), before);
    EXPECT_EQ (modeOf (row).getText(), "Hybrid");
    EXPECT_EQ (parameterValue (processor, clap, ParamIDs::mode), 2.0f);
    // The info keeps the old bank's count and adds both rejected files.
    EXPECT_EQ (infoTextOf (row), "2 samples, velocity-layered; 2 left out");
}

TEST_F (RackFixture, OnlyRegularFilesReachTheDecoderAndAtMostSixteenLayers)
{
    auto& row = rowOf (rack, hatC);

    // A named pipe would block the decoder for ever; a folder named like audio is no file either.
    const auto pipe = dir.file ("pipe.wav");
    // POSIX mkfifo creates the pipe, readable and writable by its owner only.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = dir.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto one = writeOneShots (dir, { "hat.wav" });
    // Pipe, folder and one real file: only the file loads, and the other two count as left out.
    row.filesDropped ({ pipe.getFullPathName(), folder.getFullPathName(), one[0] }, 0, 0);
    ASSERT_NE (bankOf (processor, hatC), nullptr);
    EXPECT_EQ (bankOf (processor, hatC)->zones.size(), 1u);
    EXPECT_EQ (infoTextOf (row), "1 sample; 2 left out");

    juce::StringArray names;
    for (int i = 0; i < 20; ++i)
        names.add ("layer" + juce::String (i).paddedLeft ('0', 2) + ".wav");
    row.filesDropped (writeOneShots (dir, names, 200), 0, 0);

    const auto bank = bankOf (processor, hatC);
    // kMaxLayers caps the bank; 20 − 16 = 4 files are left out.
    ASSERT_EQ (bank->zones.size(), (size_t) SlotRow::kMaxLayers);
    EXPECT_EQ (bank->zones.front().samples[0]->fileName, "layer00.wav");
    EXPECT_EQ (bank->zones.back().samples[0]->fileName, "layer15.wav"); // the first sixteen, in drop order
    EXPECT_EQ (infoTextOf (row), "16 samples, velocity-layered; 4 left out");
}

//==============================================================================
TEST_F (RackFixture, RollWritesLaneVisibilityAndTheRackFollowsIt)
{
    // The first factory groove sets which lanes are visible.
    processor.applyGrooveData (processor.factoryGrooves.at (0));
    rack.refreshFromProcessor();

    std::vector<Inst> visible;
    for (int lane = 0; lane < kNumInst; ++lane)
        if (processor.laneVisible[(size_t) lane])
            visible.push_back ((Inst) lane);
    // Requires a mix of shown and hidden lanes, so both cases are exercised.
    ASSERT_GT (visible.size(), 1u);
    ASSERT_LT (visible.size(), (size_t) kNumInst);

    EXPECT_EQ (shownLanes (rack), visible);
    EXPECT_EQ (hiddenTextOf (rack), juce::String (kNumInst - (int) visible.size()) + " hidden");
    // Rows stack every 30 px at 28 px height, leaving a 2 px gap, and span the viewport minus its
    // scroll bar.
    for (size_t i = 0; i < visible.size(); ++i)
        EXPECT_EQ (rowOf (rack, visible[i]).getBounds(),
                   juce::Rectangle<int> (0, 30 * (int) i, rack.viewport.getWidth() - rack.viewport.getScrollBarThickness(), 28));

    // Switching a row's ROLL off (a real click) hides the lane; the next tick removes its row.
    auto& roll = rollOf (rowOf (rack, visible[0]));
    EXPECT_TRUE (roll.getToggleState());
    click (roll, roll.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (processor.laneVisible[(size_t) visible[0]]);
    rack.refreshFromProcessor();
    // The remaining rows keep their order.
    EXPECT_EQ (shownLanes (rack), std::vector<Inst> (visible.begin() + 1, visible.end()));

    // SHOW ALL shows every row, with no hidden text.
    auto& showAll = *findButton<juce::ToggleButton> (rack, "SHOW ALL");
    click (showAll, showAll.getLocalBounds().getCentre().toFloat());
    // With SHOW ALL on, every lane's row is shown and the hidden text is empty.
    EXPECT_EQ (shownLanes (rack).size(), (size_t) kNumInst);
    EXPECT_EQ (hiddenTextOf (rack), "");
    // ROLL still shows the lane's own visibility, which was switched off earlier.
    EXPECT_FALSE (rollOf (rowOf (rack, visible[0])).getToggleState());

    // No lane visible and SHOW ALL off: no row and "20 hidden".
    click (showAll, showAll.getLocalBounds().getCentre().toFloat());
    processor.laneVisible.fill (false);
    rack.refreshFromProcessor();
    EXPECT_TRUE (shownLanes (rack).empty());
    EXPECT_EQ (hiddenTextOf (rack), "20 hidden");
    // With no rows the content keeps one 30 px step of height.
    EXPECT_EQ (rack.content.getHeight(), 30);
}

TEST_F (RackFixture, SynthButtonOpensTheSynthEditorForItsLane)
{
    std::vector<Inst> opened;
    // Records which lane each click asks to open.
    rack.onOpenSynth = [&opened] (Inst lane) { opened.push_back (lane); };

    // The rim row's SYNTH button.
    auto& synth = *findButton<juce::TextButton> (rowOf (rack, rim), "SYNTH");
    click (synth, synth.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (opened, std::vector<Inst> { rim });

    rack.onOpenSynth = nullptr; // unset: the click does nothing
    click (synth, synth.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (opened.size(), 1u);
}

TEST_F (RackFixture, ControlsAreBoundToTheLaneParametersAndIgnoreTheWheel)
{
    auto& row = rowOf (rack, tomL);
    // Found by its tooltip; its range is −24 to +12 dB.
    auto* gain = findChild<juce::Slider> (row, [] (juce::Slider& s) { return s.getTooltip() == "Tom Low output gain."; });
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getMinimum(), -24.0);
    EXPECT_EQ (gain->getMaximum(), 12.0);

    // A synchronous notification writes the lane's gain parameter at once.
    gain->setValue (-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, tomL, ParamIDs::gain), -6.0f);

    // A wheel notch over the slider leaves the parameter where it was.
    wheelAt (*gain, gain->getLocalBounds().getCentre().toFloat(), 1.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, tomL, ParamIDs::gain), -6.0f);

    auto& mute = *findButton<juce::ToggleButton> (row, "M");
    click (mute, mute.getLocalBounds().getCentre().toFloat());
    // One click on M sets the lane's mute parameter to 1.
    EXPECT_EQ (parameterValue (processor, tomL, ParamIDs::mute), 1.0f);
    EXPECT_EQ (mute.getTooltip(), "Mute Tom Low.");
}

//==============================================================================
TEST_F (RackFixture, RowsFollowAKitLoadAndAStateRestore)
{
    // A kit made elsewhere: kick in Hybrid and muted, snare at -3 dB.
    TolvoAudioProcessor other;
    setParameter (other, kick, ParamIDs::mode, 2.0f);
    setParameter (other, kick, ParamIDs::mute, 1.0f);
    setParameter (other, snare, ParamIDs::gain, -3.0f);
    // Serialises the other processor's engine settings.
    const auto kit = other.engineStateToXml();

    // The kit is loaded and listeners are told before the rack refreshes.
    processor.engineStateFromXml (*kit);
    processor.notifyListeners();
    rack.refreshFromProcessor();

    EXPECT_EQ (modeOf (rowOf (rack, kick)).getText(), "Hybrid");
    EXPECT_TRUE (findButton<juce::ToggleButton> (rowOf (rack, kick), "M")->getToggleState());
    EXPECT_TRUE (findChild<juce::Slider> (rowOf (rack, snare), [] (juce::Slider& s) {
                     return s.getTooltip() == "Snare output gain.";
                 })->getValue() == -3.0);

    // A saved state with only two lanes visible: the rack shows those rows and every ROLL follows.
    other.laneVisible.fill (false);
    other.laneVisible[(size_t) kick] = true;
    other.laneVisible[(size_t) hatO] = true;
    setParameter (other, hatO, ParamIDs::solo, 1.0f);
    juce::MemoryBlock state;
    // The full state carries lane visibility as well as the parameters, solo included.
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    rack.refreshFromProcessor();

    EXPECT_EQ (shownLanes (rack), (std::vector<Inst> { kick, hatO }));
    // 20 lanes with 2 visible: 18 hidden.
    EXPECT_EQ (hiddenTextOf (rack), "18 hidden");
    for (auto* row : allRows (rack))
        EXPECT_EQ (rollOf (*row).getToggleState(), processor.laneVisible[(size_t) row->inst]) << (int) row->inst;
    EXPECT_TRUE (findButton<juce::ToggleButton> (rowOf (rack, hatO), "S")->getToggleState());
}

TEST_F (RackFixture, AReopenedRackShowsTheSamplesAndVisibilityTheProcessorHolds)
{
    // Two files make a velocity-layered conga bank and switch that lane to Sample.
    rowOf (rack, conga).filesDropped (writeOneShots (dir, { "lo.wav", "hi.wav" }), 0, 0);
    processor.laneVisible[(size_t) bongo] = false;

    // A new rack for the same processor, as when the window is reopened; no refresh call is made
    // before the checks.
    SlotRack reopened (processor);
    reopened.setSize (744, 170);

    EXPECT_EQ (infoTextOf (rowOf (reopened, conga)), "2 samples, velocity-layered");
    // A lane with no bank shows empty info text.
    EXPECT_EQ (infoTextOf (rowOf (reopened, bongo)), "");
    EXPECT_FALSE (rollOf (rowOf (reopened, bongo)).getToggleState());
    EXPECT_EQ (modeOf (rowOf (reopened, conga)).getText(), "Sample");

    // A bank installed while the window is open (another row or window) shows within one tick.
    Engine::publishBank (processor.engine.sources[(size_t) bongo], Engine::loadDroppedBank ({ dir.file ("lo.wav") }));
    reopened.refreshFromProcessor();
    // A single file reads as "1 sample", without the layered note.
    EXPECT_EQ (infoTextOf (rowOf (reopened, bongo)), "1 sample");
}

//==============================================================================
TEST (SlotRackSnapshots, WithAGrooveAndWithNothingLoaded)
{
    TestAudio::ScratchDir dir;

    // The lambda runs once with a groove and once with nothing loaded.
    withGrooveAndWithout ([&dir] (TolvoAudioProcessor& processor, bool withGroove) {
        LookCanvas canvas (744, 170); // the rack's place in the editor, on the window background
        SlotRack rack (processor);
        canvas.addAndMakeVisible (rack);
        rack.setBounds (canvas.getLocalBounds());
        if (withGroove)
            rowOf (rack, kick).filesDropped (writeOneShots (dir, { "soft.wav", "hard.wav" }), 0, 0);
        rack.refreshFromProcessor();

        const auto image = snapshot (canvas, withGroove ? "slot-rack-groove" : "slot-rack-empty");

        // The first row's lane stripe is drawn in its lane colour.
        const auto first = shownLanes (rack).front();
        const auto& row = rowOf (rack, first);
        // 4 px into the row at half its height, moved into canvas coordinates by the viewport's
        // offset.
        const auto stripe = image.getPixelAt (rack.viewport.getX() + row.getX() + 4,
                                              rack.viewport.getY() + row.getY() + row.getHeight() / 2);
        const auto lane = juce::Colour (kTable[(size_t) first].colour);
        // A tolerance of 60 per channel allows for the stripe's shading.
        EXPECT_NEAR (stripe.getRed(), lane.getRed(), 60);
        EXPECT_NEAR (stripe.getGreen(), lane.getGreen(), 60);
        EXPECT_NEAR (stripe.getBlue(), lane.getBlue(), 60);
    });
}
