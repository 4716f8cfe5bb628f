// The loop panel: what picks and drops load (loop, stems with lane hints, reference one-shots), which
// paths reach the decoder, the analysis and quantise controls, play, and what the timer mirrors.

#include "EditorTestKit.h"
#include "plugin/LoopFixtures.h"
#include "plugin/StateTestSupport.h"
#include "core/TestAudioFiles.h"
#include "support/AddressSpaceLimit.h"

#include "analysis/KnnClassifier.h"
#include "editor/ExportControls.h"
#include "editor/LoopExport.h"
#include "editor/LoopPanel.h"
#include "editor/SlotRow.h"
#include "plugin/BounceLevel.h"
#include "plugin/ParamIDs.h"
#include "look/Theme.h"
#include "sound/SampleBank.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace EditorTestKit;

namespace
{
// Child positions fixed by the panel's construction order.
constexpr int kStatusLabelIndex = 13;
constexpr int kProgressBarIndex = 14;
constexpr int kTempoReadoutIndex = 10;

const juce::String playText = juce::String::fromUTF8 (u8"\u25B6 PLAY");
const juce::String stopText = juce::String::fromUTF8 (u8"\u25A0 STOP");

juce::File writeWav (const TestAudio::ScratchDir& dir, const juce::String& name, int frames, int channels = 1)
{
    const auto file = dir.file (name);
    juce::WavAudioFormat wav;
    EXPECT_TRUE (TestAudio::writeWithFormat (wav, file, TestAudio::makeSignal (channels, frames), 44100.0, 16));
    return file;
}

// Whether an analysis ran since the last call: every started run that nothing cancels leaves a
// result for the processor's timer, which does not run here. Takes the result, so the next call
// starts clean.
bool analysisRan (TolvoAudioProcessor& p)
{
    EXPECT_TRUE (LoopFixtures::waitForWorker (p, 60.0));
    return p.resultReady.exchange (false);
}

juce::Slider& sliderWithTooltipStart (juce::Component& root, const juce::String& start)
{
    return *findChild<juce::Slider> (root, [&start] (juce::Slider& s) { return s.getTooltip().startsWith (start); });
}

struct PanelFixture : ::testing::Test
{
    PanelFixture()
    {
        // An unfitted classifier keeps the analyses these tests start short: they test what is loaded,
        // not how it is classified.
        processor.classifier = std::make_shared<const KnnClassifier>();
        panel.setSize (1240, 190);
    }

    ~PanelFixture() override { processor.stopAnalysisThread(); }

    juce::String status()
    {
        panel.refreshFromProcessor();
        return dynamic_cast<juce::Label&> (*panel.getChildComponent (kStatusLabelIndex)).getText();
    }

    juce::String tempoText()
    {
        panel.refreshFromProcessor();
        return tempoReadout().getText();
    }

    juce::Label& tempoReadout() { return dynamic_cast<juce::Label&> (*panel.getChildComponent (kTempoReadoutIndex)); }

    // A short mix in the analysis input: re-analysis requests then start the worker.
    void loadShortMix()
    {
        processor.analysisInput.mix = TestAudio::makeSignal (1, 1000);
        processor.analysisInput.sampleRate = 44100.0;
    }

    TolvoAudioProcessor processor;
    LoopPanel panel { processor };
    TestAudio::ScratchDir dir;
};
} // namespace

//==============================================================================
TEST (AudioFileDrops, PanelAndRowsAcceptADragWhenAnyPathHasAnAudioExtension)
{
    TolvoAudioProcessor processor;
    LoopPanel panel (processor);
    SlotRow row (processor, kick);

    const struct
    {
        juce::StringArray paths;
        bool accepted;
    } cases[] = {
        { {}, false },
        { { "/x/notes.txt" }, false },
        { { "/x/a.wav" }, true },
        { { "/x/a.WAV" }, true },
        { { "/x/notes.txt", "/x/b.Wav" }, true },
        { { "/x/a.aif" }, true },
        { { "/x/a.AIFF" }, true },
        { { "/x/a.flac" }, true },
        { { "/x/a.ogg" }, true },
        { { "/x/a.mp3" }, true },
        { { "/x/a.wave" }, true },
        { { "/x/a.AIFC" }, true },
        { { "/x/a.oga" }, true },
        { { "/x/a.bwf" }, true },
        { { "/x/a.m4a" }, false },
        { { "/x/a.wav.txt" }, false },
        { { "/x/wav" }, false },
        { { "/x/Kicks" }, false },                // a folder
        { { "/x/Kicks", "/x/Snares" }, false },   // folders only
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (panel.isInterestedInFileDrag (c.paths), c.accepted) << c.paths.joinIntoString (", ");
        EXPECT_EQ (row.isInterestedInFileDrag (c.paths), c.accepted) << c.paths.joinIntoString (", ");
    }
}

TEST_F (PanelFixture, OneDroppedFileLoadsAMixedLoopWhateverItsName)
{
    const auto kickFile = writeWav (dir, "kick.wav", 44100, 2);

    panel.fileDragEnter ({ kickFile.getFullPathName() }, 5, 5);
    EXPECT_TRUE (panel.waveform.dragHover);
    panel.filesDropped ({ kickFile.getFullPathName() }, 600, 150);

    EXPECT_FALSE (panel.waveform.dragHover);
    EXPECT_EQ (processor.analysisInput.mix.getNumSamples(), 44100);
    EXPECT_EQ (processor.analysisInput.mix.getNumChannels(), 2);
    EXPECT_TRUE (processor.analysisInput.stems.empty());
    EXPECT_TRUE (analysisRan (processor));
    EXPECT_EQ (status().contains ("Left out"), false);
}

TEST_F (PanelFixture, SeveralDroppedFilesLoadStemsWithLaneHintsFromTheirNames)
{
    const auto snareFile = writeWav (dir, "Snare.wav", 3000);
    const auto loopFile = writeWav (dir, "loop2.wav", 3000);
    const auto text = dir.file ("notes.txt");
    text.replaceWithText ("no audio");

    ASSERT_TRUE (panel.isInterestedInFileDrag ({ text.getFullPathName(), snareFile.getFullPathName() }));
    panel.filesDropped ({ snareFile.getFullPathName(), text.getFullPathName(), loopFile.getFullPathName() }, 0, 0);

    const auto& stems = processor.analysisInput.stems;
    ASSERT_EQ (stems.size(), 2u); // the text file reaches the decoder, which reads nothing from it
    EXPECT_EQ (stems[0].fileName, "Snare.wav");
    EXPECT_EQ (stems[0].inst, snare);
    EXPECT_EQ (stems[1].fileName, "loop2.wav");
    EXPECT_EQ (stems[1].inst, noInst); // a name that only gives "other" gives no hint
    EXPECT_EQ (processor.analysisInput.mix.getNumSamples(), 0);

    // The stem chooser's files take the same road.
    panel.loadStemFiles ({ writeWav (dir, "hat closed.wav", 3000) });
    ASSERT_EQ (stems.size(), 1u);
    EXPECT_EQ (stems[0].inst, hatC);
}

TEST_F (PanelFixture, OnlyRegularFilesReachTheDecoderAndAtMostThirtyTwoStemsAndTheStatusSaysWhatWasLeftOut)
{
    const auto pipe = dir.file ("x.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = dir.file ("Drums");
    ASSERT_TRUE (folder.createDirectory());

    // A named pipe alone would block the message thread in the decoder for ever.
    panel.filesDropped ({ pipe.getFullPathName() }, 0, 0);
    EXPECT_EQ (processor.analysisInput.mix.getNumSamples(), 0);
    EXPECT_FALSE (analysisRan (processor));
    EXPECT_EQ (status(), "Left out \"x.wav\" (not a readable file)");

    panel.loadLoopFile (folder);
    EXPECT_FALSE (analysisRan (processor));
    EXPECT_EQ (status(), "Left out \"Drums\" (not a readable file)");

    // A regular file that holds no audio reaches the decoder, which says why nothing was loaded.
    const auto noAudio = dir.file ("no audio.mp3");
    ASSERT_TRUE (noAudio.replaceWithText ("no frames in here"));
    panel.loadLoopFile (noAudio);
    EXPECT_FALSE (analysisRan (processor));
    EXPECT_EQ (status(), "no audio.mp3: This is not an audio file");

    // A folder's worth of stems: the first 32 files in drop order are decoded.
    juce::StringArray paths { pipe.getFullPathName(), folder.getFullPathName() };
    for (int i = 0; i < 40; ++i)
        paths.add (writeWav (dir, "stem" + juce::String (i).paddedLeft ('0', 2) + ".wav", 600).getFullPathName());
    panel.filesDropped (paths, 0, 0);

    const auto& stems = processor.analysisInput.stems;
    ASSERT_EQ (stems.size(), (size_t) LoopPanel::kMaxStems);
    EXPECT_EQ (stems.front().fileName, "stem00.wav");
    EXPECT_EQ (stems.back().fileName, "stem31.wav");
    EXPECT_TRUE (status().endsWith ("Left out 2 items that are not readable files and 8 files beyond the limit of 32 stems"))
        << status();

    // The next load that leaves nothing out clears the note.
    panel.loadLoopFile (writeWav (dir, "loop.wav", 5000));
    ASSERT_TRUE (LoopFixtures::waitForWorker (processor, 60.0));
    processor.takeOverAnalysisResult();
    EXPECT_FALSE (status().contains ("Left out"));
    EXPECT_FALSE (status().contains ("no audio.mp3"));
}

// Every way a load or an analysis gives nothing or less than asked, and an export that had to be
// lowered, is named in the status line once the work has ended, and stays until the next load.
TEST_F (PanelFixture, FailuresStayInTheStatusLineUntilTheNextLoad)
{
    const auto good = writeWav (dir, "good.wav", 5000);
    const auto junk = dir.file ("junk.wav");
    ASSERT_TRUE (junk.replaceWithText ("not audio"));
    const auto empty = dir.file ("empty.wav");
    ASSERT_TRUE (empty.create());
    const auto reason = [] (const juce::File& f) { return Engine::decodeSampleFile (f).error; };
    auto& reanalyse = *findButton<juce::TextButton> (panel, "RE-ANALYZE");

    const struct
    {
        const char* what;
        bool needsFailingAllocations;
        std::function<juce::String()> act; // gives the note the status line should show
    } cases[] {
        { "failed analysis", true, [&]
          {
              // A mix that claims one sample a second: the analysis cannot hold it at 44.1 kHz.
              processor.analysisInput.mix = TestAudio::makeSignal (1, 1000);
              processor.analysisInput.sampleRate = 1.0;
              AddressSpaceLimit limit (48 << 20);
              EXPECT_TRUE (limit.isApplied());
              click (reanalyse, { 10, 10 });
              EXPECT_TRUE (LoopFixtures::waitForWorker (processor, 60.0));
              return juce::String ("Analysis failed: not enough memory");
          } },
        { "no room for a file chooser", true, [&]
          {
              // The framework cannot survive running out of memory while it draws the chooser.
              const auto windows = juce::Desktop::getInstance().getNumComponents();
              AddressSpaceLimit limit (32 << 20);
              EXPECT_TRUE (limit.isApplied());
              for (const auto* text : { "LOAD LOOP", "LOAD STEMS", "ADD REFERENCE" })
                  click (*findButton<juce::TextButton> (panel, text), { 10, 10 });
              EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows) << "no chooser opened";
              return juce::String ("Not enough memory to open the file chooser");
          } },
        { "unstartable analysis", true, [&]
          {
              processor.analysisInput.mix.setSize (2, 8 << 20); // 64 MB to copy
              AddressSpaceLimit limit (1 << 20);
              EXPECT_TRUE (limit.isApplied());
              click (reanalyse, { 10, 10 });
              return juce::String ("Analysis could not start");
          } },
        { "stems left out", false, [&]
          {
              panel.filesDropped ({ good.getFullPathName(), junk.getFullPathName() }, 0, 0);
              EXPECT_TRUE (analysisRan (processor));
              return "Stems left out: junk.wav (" + reason (junk) + ")";
          } },
        { "not audio", false, [&]
          {
              panel.loadLoopFile (junk);
              return "junk.wav: " + reason (junk);
          } },
        { "empty file", false, [&]
          {
              panel.loadLoopFile (empty);
              return "empty.wav: " + reason (empty);
          } },
        { "analysis cancelled by a restore", false, [&]
          {
              panel.loadLoopFile (good);
              StateTest::restore (processor, StateTest::blockFromText ("<TolvoState><Hits><H t=\"0.1\" inst=\"kick\"/></Hits></TolvoState>"));
              return juce::String ("Analysis cancelled: the host loaded a saved state");
          } },
        { "bounce lowered", false, [&]
          {
              LoopFixtures::applySubBassKitAndGrooveAt120 (processor, "Techno Fill");
              const auto raw = processor.renderResynthAudio (LoopExport::bounceRate (processor));
              EXPECT_TRUE (LoopExport::writeAudio (processor, dir.file ("loud.wav")));
              const auto peak = raw.getMagnitude (0, raw.getNumSamples());
              return "Bounce lowered by " + juce::String (20.0 * std::log10 (peak / BounceLevel::kCeiling), 1)
                     + " dB to stay below full scale";
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsFailingAllocations && TOLVO_TESTS_UNDER_SANITIZER)
            continue;

        const auto note = c.act();
        EXPECT_FALSE (processor.analysing.load());
        EXPECT_TRUE (status() == note || status().endsWith ("  |  " + note)) << status();
        EXPECT_NE (tempoText(), "Analyzing...") << "the work has ended";

        panel.loadLoopFile (good);
        EXPECT_TRUE (analysisRan (processor));
        EXPECT_FALSE (status().contains (note)) << status();
    }
}

// Choosers that cannot open for want of memory, on the panel and on the export controls beside it, are
// said once on the status line, however many there were; once one opens, the note goes.
TEST_F (PanelFixture, ChoosersWithoutRoomAreSaidOnce)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's runtime maps memory of its own under an address-space limit";

    ExportControls controls (processor);
    const juce::String note ("Not enough memory to open the file chooser");
    {
        AddressSpaceLimit limit (32 << 20);
        ASSERT_TRUE (limit.isApplied());
        click (*findButton<juce::TextButton> (panel, "LOAD LOOP"), { 10, 10 });
        click (controls.exportMidiButton, { 10, 10 });
        click (*findButton<juce::TextButton> (panel, "LOAD STEMS"), { 10, 10 });
    }
    EXPECT_EQ (status(), note);

    click (controls.exportMidiButton, { 10, 10 });
    EXPECT_TRUE (status().isEmpty()) << status();
    controls.exportChooser.reset(); // closes it
    pumpMessages();
}

// A file that does not load while a long loop is analysed: the line shows the analysis' progress and
// names the file once.
TEST_F (PanelFixture, FileThatDoesNotLoadDuringAnAnalysisIsNamedOnce)
{
    const auto longLoop = LoopFixtures::writeLoop (dir, "long.wav", 30.0);
    const auto text = dir.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("This is a text file, not a loop.\n"));

    panel.loadLoopFile (longLoop);
    panel.loadLoopFile (text);
    ASSERT_TRUE (processor.analysing.load()); // a 30 s loop takes far longer than a refused file

    const auto line = status();
    const juce::String failure = "text.wav: This is not an audio file";
    EXPECT_TRUE (line == failure || line.endsWith ("  |  " + failure)) << line; // before or after the first progress text
    EXPECT_EQ (line.indexOf (failure), line.lastIndexOf (failure)) << line;
}

//==============================================================================
TEST_F (PanelFixture, ReferenceOneShotsAppendWithTheirLaneAndAnalyseOnlyWhenSomethingIsLoaded)
{
    const auto hat = writeWav (dir, "open hat.wav", 4000, 2);
    auto& refs = processor.analysisInput.references;

    panel.addReference (hat, 0); // menu dismissed
    EXPECT_TRUE (refs.empty());

    panel.addReference (hat, 9); // "Open Hat"
    ASSERT_EQ (refs.size(), 1u);
    EXPECT_EQ (refs[0].inst, hatO);
    EXPECT_EQ (refs[0].buffer.getNumSamples(), 4000);
    EXPECT_EQ (refs[0].buffer.getNumChannels(), 2);
    EXPECT_EQ (refs[0].sampleRate, 44100.0);
    EXPECT_FALSE (analysisRan (processor)); // stored for later: nothing is loaded

    const auto junk = dir.file ("junk.wav");
    junk.replaceWithText ("not audio");
    panel.addReference (junk, 1);
    EXPECT_EQ (refs.size(), 1u);
    EXPECT_EQ (status(), "junk.wav: This is not an audio file");

    panel.addReference (dir.file ("gone.wav"), 1);
    EXPECT_EQ (refs.size(), 1u);

    loadShortMix();
    panel.addReference (hat, 2); // "Snare", with a loop loaded: re-analyses
    ASSERT_EQ (refs.size(), 2u);
    EXPECT_EQ (refs[1].inst, snare);
    EXPECT_TRUE (analysisRan (processor));
}

// Presses a key in every window on the desktop: in these tests only an open pop-up menu is there.
static void pressKeyInOpenWindows (int keyCode)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        desktop.getComponent (i)->keyPressed (juce::KeyPress (keyCode));
}

TEST (LoopPanelReferenceMenu, TheLaneMenuAddsTheChosenLaneAndNothingOnceThePanelIsGone)
{
    TolvoAudioProcessor processor;
    TestAudio::ScratchDir dir;
    const auto hat = writeWav (dir, "hat.wav", 2000);
    auto& refs = processor.analysisInput.references;

    {
        LoopPanel panel (processor);
        panel.setSize (1240, 190);

        panel.referenceFileChosen (hat);
        pumpMessages (100);
        pressKeyInOpenWindows (juce::KeyPress::downKey);   // highlights "Kick"
        pressKeyInOpenWindows (juce::KeyPress::returnKey);
        pumpMessages (200);
        ASSERT_EQ (refs.size(), 1u);
        EXPECT_EQ (refs[0].inst, kick);

        panel.referenceFileChosen (hat);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        pumpMessages (200);
        EXPECT_EQ (refs.size(), 1u); // dismissed: nothing added

        panel.referenceFileChosen (hat); // the editor closes while the menu is open
        pumpMessages (100);
    }

    pressKeyInOpenWindows (juce::KeyPress::downKey);
    pressKeyInOpenWindows (juce::KeyPress::returnKey);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (200);
    EXPECT_EQ (refs.size(), 1u);
}

// The lane menu opens in a window of its own, away from the editor's components: it is drawn in the
// editor's look and feel (its panel colour and font), not the framework's default.
TEST (LoopPanelReferenceMenu, TheLaneMenuWearsTheEditorsLook)
{
    TolvoAudioProcessor processor;
    TestAudio::ScratchDir dir;
    LookCanvas canvas (1240, 190);
    LoopPanel panel (processor);
    canvas.addAndMakeVisible (panel);
    panel.setBounds (canvas.getLocalBounds());

    const auto openMenu = []() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i)->getName() == "menu" && desktop.getComponent (i)->isVisible())
                return desktop.getComponent (i);
        return nullptr;
    };

    panel.referenceFileChosen (writeWav (dir, "hat.wav", 2000));
    ASSERT_TRUE (MessagePump::runUntil ([&] { return openMenu() != nullptr; }, 5000));
    auto& menu = *openMenu();
    EXPECT_EQ (&menu.getLookAndFeel(), &canvas.lookAndFeel);

    const auto image = snapshot (menu, "loop-panel-reference-menu");
    const auto inside = image.getPixelAt (image.getWidth() - 6, image.getHeight() / 2);
    EXPECT_FALSE (coloursDiffer (inside, Theme::panel)) << inside.toDisplayString (true);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (200);
}

//==============================================================================
TEST_F (PanelFixture, AnalysisControlsReanalyseOnlyWhenSomethingIsLoadedAndNotWhileDragging)
{
    auto& sensitivity = sliderWithTooltipStart (panel, "Onset detection sensitivity");
    auto& bpm = sliderWithTooltipStart (panel, "Manually type");
    auto& separate = *findButton<juce::ToggleButton> (panel, "SEPARATE");
    auto& reanalyse = *findButton<juce::TextButton> (panel, "RE-ANALYZE");

    // Nothing loaded: every setting changes, no analysis starts.
    click (reanalyse, { 10, 10 });
    sensitivity.setValue (0.3, juce::sendNotificationSync);
    sensitivity.onDragEnd();
    click (separate, { 10, 10 });
    bpm.setValue (128.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.analysisSettings.sensitivity, 0.3f);
    EXPECT_EQ (processor.analysisSettings.separate, false);
    EXPECT_EQ (processor.analysisSettings.bpmHint, 128.0);
    EXPECT_FALSE (analysisRan (processor));

    loadShortMix();

    // A typed sensitivity only changes the setting; a typed BPM analyses at once.
    sensitivity.setValue (0.7, juce::sendNotificationSync);
    EXPECT_FALSE (analysisRan (processor));
    bpm.setValue (100.0, juce::sendNotificationSync);
    EXPECT_TRUE (analysisRan (processor));

    // Dragging either slider analyses on release only.
    for (auto* slider : { &sensitivity, &bpm })
    {
        const auto y = (float) slider->getHeight() / 2.0f;
        slider->mouseDown (mouseEvent (*slider, { { 10.0f, y } }));
        slider->mouseDrag (mouseEvent (*slider, { { 40.0f, y }, { 10.0f, y }, juce::ModifierKeys::leftButtonModifier, 0, true }));
        EXPECT_FALSE (analysisRan (processor));
        slider->mouseUp (mouseEvent (*slider, { { 40.0f, y }, { 10.0f, y }, juce::ModifierKeys::leftButtonModifier, 0, true }));
        EXPECT_TRUE (analysisRan (processor));
    }

    click (separate, { 10, 10 });
    EXPECT_TRUE (processor.analysisSettings.separate);
    EXPECT_TRUE (analysisRan (processor));

    click (reanalyse, { 10, 10 });
    EXPECT_TRUE (analysisRan (processor));
}

TEST_F (PanelFixture, BpmBoxShowsAutoAtZeroAndAltClickReturnsToIt)
{
    auto& bpm = sliderWithTooltipStart (panel, "Manually type");
    EXPECT_EQ (bpm.getTextFromValue (0.0), "AUTO");
    EXPECT_EQ (bpm.getTextFromValue (128.0), "128.0");
    EXPECT_EQ (bpm.getTextFromValue (97.26), "97.3");

    bpm.setValue (140.0, juce::sendNotificationSync);
    click (bpm, { 20.0f, (float) bpm.getHeight() / 2.0f }, juce::ModifierKeys::altModifier);
    EXPECT_EQ (bpm.getValue(), 0.0);
    EXPECT_EQ (processor.analysisSettings.bpmHint, 0.0);

    // The timer mirrors a tempo hint set elsewhere.
    processor.analysisSettings.bpmHint = 90.0;
    panel.refreshFromProcessor();
    EXPECT_EQ (bpm.getValue(), 90.0);
}

//==============================================================================
TEST_F (PanelFixture, PlaySetsRestartThenPlayingAndTheTimerKeepsTheTextInStep)
{
    auto& play = *findButton<juce::TextButton> (panel, playText);

    click (play, { 10, 10 });
    EXPECT_TRUE (processor.restartRequested.load());
    EXPECT_TRUE (processor.playing.load());
    EXPECT_EQ (play.getButtonText(), stopText);

    processor.restartRequested = false; // the audio callback takes the request
    click (play, { 10, 10 });
    EXPECT_FALSE (processor.playing.load());
    EXPECT_FALSE (processor.restartRequested.load()); // stopping asks for no restart
    EXPECT_EQ (play.getButtonText(), playText);

    processor.playing = true; // started elsewhere
    panel.refreshFromProcessor();
    EXPECT_EQ (play.getButtonText(), stopText);
}

TEST_F (PanelFixture, SyncIsBoundToTheHostParameterAndItsTooltipNamesNoOtherProduct)
{
    auto& sync = *findButton<juce::ToggleButton> (panel, "SYNC");
    EXPECT_EQ (sync.getTooltip(),
               "Lock playback to the host transport: plays exactly when the DAW plays, re-locks on every transport "
               "start or seek, and (in Resynth mode) stays tempo-locked through a live tempo change. Off by default "
               "so PLAY works standalone.");

    click (sync, { 10, 10 });
    EXPECT_EQ (processor.apvts.getRawParameterValue (ParamIDs::syncToHost)->load(), 1.0f);

    processor.apvts.getParameter (ParamIDs::syncToHost)->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (sync.getToggleState());
}

//==============================================================================
TEST_F (PanelFixture, GridIndexGivesTheDivisionAndTheQuantiseControlsMirrorTheOptions)
{
    auto& grid = *findChild<juce::ComboBox> (panel, [] (auto&) { return true; });
    EXPECT_EQ (grid.getText(), "Off"); // the processor's division 0

    const int divisions[] = { 0, 4, 8, 16, 32 };
    for (int index = 4; index >= 0; --index)
    {
        grid.setSelectedItemIndex (index, juce::sendNotificationSync);
        EXPECT_EQ (processor.exportOptions.division, divisions[index]) << index;
    }

    processor.exportOptions.division = 12; // no item: the box keeps its choice
    panel.refreshFromProcessor();
    EXPECT_EQ (grid.getText(), "Off");
    processor.exportOptions.division = 8;
    panel.refreshFromProcessor();
    EXPECT_EQ (grid.getText(), "1/8");

    processor.exportOptions.strength = 0.4f;
    processor.exportOptions.swing = true;
    processor.exportOptions.swingAmount = 0.25f;
    processor.autoQuantize = true;
    panel.refreshFromProcessor();
    EXPECT_NEAR (sliderWithTooltipStart (panel, "0% = no movement").getValue(), 0.4, 1e-6);
    EXPECT_TRUE (findButton<juce::ToggleButton> (panel, "SWING")->getToggleState());
    EXPECT_TRUE (findButton<juce::ToggleButton> (panel, "AUTO-Q")->getToggleState());

    auto& autoQ = *findButton<juce::ToggleButton> (panel, "AUTO-Q");
    click (autoQ, { 10, 10 });
    EXPECT_FALSE (processor.autoQuantize);
    auto& swing = *findButton<juce::ToggleButton> (panel, "SWING");
    click (swing, { 10, 10 });
    EXPECT_FALSE (processor.exportOptions.swing);
}

TEST_F (PanelFixture, QuantizeNowSnapsTheHitsToTheGrid)
{
    processor.applyGrooveData (processor.factoryGrooves.at (0));
    auto& hits = processor.analysisResult.hits;
    ASSERT_FALSE (hits.empty());
    hits.front().time += 0.01; // off the grid
    const double bpm = processor.analysisResult.bpm;

    auto& grid = *findChild<juce::ComboBox> (panel, [] (auto&) { return true; });
    grid.setSelectedItemIndex (3, juce::sendNotificationSync); // 1/16
    sliderWithTooltipStart (panel, "0% = no movement").setValue (1.0, juce::sendNotificationSync);
    auto& now = *findButton<juce::TextButton> (panel, "QUANTIZE NOW");
    click (now, { 10, 10 });

    const double step = 60.0 / bpm / 4.0;
    for (const auto& h : hits)
        EXPECT_NEAR (std::fmod (h.time + step / 2.0, step), step / 2.0, 1e-9) << h.time;
}

//==============================================================================
TEST_F (PanelFixture, TimerShowsProgressWhileAnalysingAndTheSummaryAndTempoAfterwards)
{
    auto& bar = *panel.getChildComponent (kProgressBarIndex);
    auto& tempo = dynamic_cast<juce::Label&> (*panel.getChildComponent (kTempoReadoutIndex));

    EXPECT_FALSE (bar.isVisible());
    panel.refreshFromProcessor();
    EXPECT_EQ (tempo.getText(), "No loop loaded");

    processor.analysing = true; // as a running worker shows it
    processor.progress = 0.4f;
    {
        const juce::ScopedLock lock (processor.statusLock);
        processor.statusText = "Detecting onsets";
    }
    EXPECT_EQ (status(), "Detecting onsets");
    EXPECT_TRUE (bar.isVisible());

    processor.analysing = false;
    processor.analysisResult.summary = "12 hits";
    processor.analysisResult.duration = 4.9;
    processor.analysisResult.bpm = 97.5;
    processor.analysisResult.loopBeats = 8.0;
    EXPECT_EQ (status(), "12 hits");
    EXPECT_FALSE (bar.isVisible());
    EXPECT_EQ (tempo.getText(), "97.5 BPM  /  8.0 beats");
}

// What a label draws in its look, glyph by glyph.
std::vector<RecordingContext::Glyph> drawnGlyphs (juce::Label& label)
{
    juce::Image image (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    RecordingContext recorder (image);
    {
        juce::Graphics g (recorder);
        label.paintEntireComponent (g, true);
    }
    return recorder.glyphs;
}

juce::String spelled (const std::vector<RecordingContext::Glyph>& glyphs)
{
    juce::String s;
    for (const auto& g : glyphs)
        s += juce::String::charToString (g.character);
    return s;
}

// The Standalone app's note that its session could not be saved leads the line, beside the work's
// summary and the other notes, until the app takes it back. The panel is photographed with the long
// line, the note drawn whole from its start in the look's warning colour and the rest in the line's
// own dim colour.
TEST_F (PanelFixture, AnUnsavedSessionLeadsTheStatusLineUntilItIsSaved)
{
    LookCanvas canvas (1240, 190);
    canvas.addAndMakeVisible (panel);
    panel.setBounds (canvas.getLocalBounds());

    const juce::String unsaved = "The session could not be saved: No space left on device";
    processor.sessionNotice = unsaved;
    EXPECT_EQ (status(), unsaved);

    processor.analysisResult.summary = "12 hits";
    const auto junk = dir.file ("a loop whose name runs on and on.wav");
    ASSERT_TRUE (junk.replaceWithText ("not audio"));
    panel.loadLoopFile (junk);
    const juce::String others = "12 hits  |  " + junk.getFileName() + ": This is not an audio file";
    EXPECT_EQ (status(), unsaved + "  |  " + others);

    snapshot (canvas, "loop-panel-session-not-saved");
    auto& label = dynamic_cast<juce::Label&> (*panel.getChildComponent (kStatusLabelIndex));
    const auto dim = Theme::text.withAlpha ((juce::uint8) 0x99);
    // Glyph by glyph, whitespace drawing none: which of them are drawn in the warning colour.
    const auto colours = [&label]
    {
        juce::String seen;
        for (const auto& glyph : drawnGlyphs (label))
            seen += glyph.colour == Theme::warn ? "w" : "-";
        return seen;
    };
    const auto glyphs = drawnGlyphs (label);
    const auto noticeGlyphs = unsaved.removeCharacters (" ").length();
    EXPECT_TRUE (spelled (glyphs).startsWith (unsaved.removeCharacters (" "))) << spelled (glyphs);
    ASSERT_GT ((int) glyphs.size(), noticeGlyphs) << "the other notes are drawn after it";
    EXPECT_EQ (colours(), juce::String::repeatedString ("w", noticeGlyphs)
                              + juce::String::repeatedString ("-", (int) glyphs.size() - noticeGlyphs));
    EXPECT_EQ (glyphs.back().colour, dim);

    processor.sessionNotice.clear();
    EXPECT_EQ (status(), others);
    EXPECT_FALSE (colours().containsChar ('w'));
    EXPECT_EQ (drawnGlyphs (label).front().colour, dim);
}

// A freshly loaded loop has no tempo until its first analysis ends: the readout says that it is
// being analysed (not that nothing is loaded) until the result is in, then gives the tempo. The
// text is drawn whole in the readout's own font and colour; the panel and the readout are
// photographed while the analysis runs.
TEST_F (PanelFixture, TempoReadoutSaysAnalyzingUntilTheFirstResultIsInThenShowsTheTempo)
{
    LookCanvas canvas (1240, 190);
    canvas.addAndMakeVisible (panel);
    panel.setBounds (canvas.getLocalBounds());
    auto& readout = tempoReadout();
    EXPECT_EQ (tempoText(), "No loop loaded");

    panel.loadLoopFile (LoopFixtures::writeLoop (dir, "loop.wav", 2.0));
    EXPECT_EQ (tempoText(), "Analyzing...");

    snapshot (canvas, "loop-panel-analysing");
    writePng (panel.createComponentSnapshot (readout.getBounds().expanded (6, 4), true, 3.0f), "tempo-readout-analysing");
    const auto analysingGlyphs = drawnGlyphs (readout);
    EXPECT_EQ (spelled (analysingGlyphs), "Analyzing...") << "neither shortened nor cut";

    ASSERT_TRUE (LoopFixtures::waitForWorker (processor, 60.0));
    ASSERT_TRUE (processor.resultReady.load());
    EXPECT_EQ (tempoText(), "Analyzing...") << "the result is not in before the processor's timer takes it over";

    processor.takeOverAnalysisResult();
    const auto& result = processor.analysisResult;
    EXPECT_EQ (tempoText(), juce::String (result.bpm, 1) + " BPM  /  " + juce::String (result.loopBeats, 1) + " beats");

    // The same font, size and colour as the tempo it stands for, at full width (the label squeezes
    // a text that does not fit before it cuts it).
    const auto tempoGlyphs = drawnGlyphs (readout);
    ASSERT_FALSE (tempoGlyphs.empty());
    const auto& tempoGlyph = tempoGlyphs.front();
    for (const auto& g : analysingGlyphs)
    {
        EXPECT_EQ (g.font.getTypefaceName(), tempoGlyph.font.getTypefaceName());
        EXPECT_EQ (g.font.getHeight(), tempoGlyph.font.getHeight());
        EXPECT_EQ (g.font.getHorizontalScale(), 1.0f);
        EXPECT_EQ (g.colour, tempoGlyph.colour);
    }
    EXPECT_EQ (tempoGlyph.colour, Theme::accent);
}

//==============================================================================
TEST (LoopPanelLayout, RowsSitWhereTheEditorExpectsThem)
{
    TolvoAudioProcessor processor;
    LoopPanel panel (processor);
    panel.setSize (1240, 190);

    auto& sensitivity = sliderWithTooltipStart (panel, "Onset detection");
    EXPECT_EQ (sensitivity.getBounds(), juce::Rectangle<int> (712, 6, 220, 24));
    EXPECT_EQ (sensitivity.findColour (juce::Slider::thumbColourId), juce::Colour (0xFFFFDD3A)); // accent brightened
    EXPECT_EQ (findButton (panel, "QUANTIZE NOW")->getBounds(), juce::Rectangle<int> (534, 33, 104, 22));
    EXPECT_EQ (panel.getChildComponent (kStatusLabelIndex)->getBounds(), juce::Rectangle<int> (514, 58, 720, 18));
    EXPECT_EQ (panel.waveform.getBounds(), juce::Rectangle<int> (6, 79, 1228, 105));

    panel.setSize (300, 40); // too small: everything is clipped to what is left, nothing goes negative
    for (auto* c : panel.getChildren())
        EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0 && c->getRight() <= 294);
}

TEST (LoopPanelSnapshots, WithAGrooveAndWithNothingLoaded)
{
    withGrooveAndWithout ([] (TolvoAudioProcessor& processor, bool withGroove) {
        LookCanvas canvas (1240, 190); // the panel's place in the editor, on the window background
        LoopPanel panel (processor);
        canvas.addAndMakeVisible (panel);
        panel.setBounds (canvas.getLocalBounds());
        panel.refreshFromProcessor();

        const auto image = snapshot (canvas, withGroove ? "loop-panel-groove" : "loop-panel-empty");

        // The SENSITIVITY caption is drawn in the accent colour.
        const auto caption = findChild<juce::Label> (panel, [] (juce::Label& l) { return l.getText() == "SENSITIVITY"; })
                                 ->getBounds();
        int accentPixels = 0;
        for (int y = caption.getY(); y < caption.getBottom(); ++y)
            for (int x = caption.getX(); x < caption.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                accentPixels += c.getRed() > 200 && c.getGreen() > 170 && c.getBlue() < 90 ? 1 : 0;
            }
        EXPECT_GT (accentPixels, 10);

        // The buttons cover the title strip; nothing of a title shows in the gap between the first two.
        const auto gapLeft = findButton<juce::TextButton> (panel, "LOAD LOOP")->getRight(), gapRight = findButton<juce::TextButton> (panel, "LOAD STEMS")->getX();
        int titlePixels = 0;
        for (int y = 6; y < 21; ++y)
            for (int x = gapLeft; x < gapRight; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                titlePixels += c.getRed() > 150 && c.getGreen() > 120 && c.getBlue() < 90 ? 1 : 0;
            }
        EXPECT_EQ (titlePixels, 0);
    });
}
