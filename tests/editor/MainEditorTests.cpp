// The whole window: the zoom box and the wrapper, the right-hand panel, the wiring of the views to the
// processor, the playback hint and the faceplate.

#include "EditorTestKit.h"
#include "plugin/LoopFixtures.h"

#include "editor/EditorZoom.h"
#include "editor/FaceplateTexture.h"
#include "editor/PluginEditor.h"
#include "editor/ZoomableEditor.h"

namespace
{
struct MainEditor : EditorTestKit::ProcessorWithGroove
{
    // The window as the host gets it: the canvas inside its zooming wrapper.
    std::unique_ptr<ZoomableEditor> openWindow()
    {
        auto wrapper = std::unique_ptr<ZoomableEditor> (dynamic_cast<ZoomableEditor*> (processor.createEditor()));
        EXPECT_NE (wrapper, nullptr);
        return wrapper;
    }

    static TolvoAudioProcessorEditor& canvasOf (ZoomableEditor& wrapper)
    {
        auto* canvas = dynamic_cast<TolvoAudioProcessorEditor*> (wrapper.getChildComponent (0));
        EXPECT_NE (canvas, nullptr);
        return *canvas;
    }

    juce::var storedScale() const { return processor.apvts.state.getProperty ("uiScale"); }

    // The zoom box's item id of a step.
    static int idOfStep (int percent)
    {
        const auto& steps = EditorZoom::steps();
        return (int) (std::find (steps.begin(), steps.end(), percent) - steps.begin()) + 1;
    }

    static std::vector<juce::String> itemTexts (const juce::ComboBox& box)
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.push_back (box.getItemText (i));
        return texts;
    }
};
} // namespace

TEST (FaceplateTexture, RendersTheSamePixelsEveryTime)
{
    const auto first = FaceplateTexture::render();
    const auto second = FaceplateTexture::render();
    EXPECT_EQ (first.getWidth(), 2560);
    EXPECT_EQ (first.getHeight(), 1720);
    EXPECT_TRUE (EditorTestKit::samePixels (first, second));
}

TEST_F (MainEditor, ZoomStepSizesTheWindowAndStoresTheScale)
{
    auto window = openWindow();
    auto& canvas = canvasOf (*window);
    EXPECT_EQ (canvas.getDefaultZoomPercent(), 80);
    EXPECT_EQ (canvas.getWidth(), 1280);
    EXPECT_TRUE (storedScale().isVoid()) << "opening the window stores nothing";

    canvas.zoomBox.setSelectedId (idOfStep (110), juce::sendNotificationSync);
    EXPECT_EQ (window->getWidth(), 1408);
    EXPECT_EQ (window->getHeight(), 946);
    EXPECT_EQ (canvas.zoomBox.getSelectedId(), idOfStep (110));
    EXPECT_EQ (canvas.zoomBox.getText(), "110%");
    EXPECT_EQ ((int) storedScale(), 110);
    EXPECT_EQ (canvas.getWidth(), 1280) << "the canvas keeps its size; only its transform changes";

    // A host resize to a size that is no step: shown as text, nothing selected, stored.
    window->setSize (1000, 672);
    EXPECT_EQ (canvas.zoomBox.getSelectedItemIndex(), -1);
    EXPECT_EQ (canvas.zoomBox.getText(), "78%");
    EXPECT_EQ ((int) storedScale(), 78);

    // A new window opens at the stored percent.
    window.reset();
    processor.apvts.state.setProperty ("uiScale", 60, nullptr);
    auto again = openWindow();
    EXPECT_EQ (canvasOf (*again).getSavedZoomPercent(), 60);
}

// The tests' virtual display is 1920 x 1080: a window at 125 % (1600 x 1075 and its frame) is too high.
TEST_F (MainEditor, SizeBoxOffersTheStepsThatFitTheDisplayAndTheShownOne)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    ASSERT_EQ (display->userArea, juce::Rectangle<int> (0, 0, 1920, 1080)) << "the display the tests run on";

    auto window = openWindow();
    auto& box = canvasOf (*window).zoomBox;
    const std::vector<juce::String> fitting { "50%", "60%", "70%", "75%", "80%", "90%", "100%", "110%" };
    EXPECT_EQ (itemTexts (box), fitting);
    EXPECT_EQ (box.getText(), "80%");

    // A host sizes the window to 125 %: shown and offered while it lasts.
    window->setSize (1600, 1075);
    auto withShown = fitting;
    withShown.push_back ("125%");
    EXPECT_EQ (itemTexts (box), withShown);
    EXPECT_EQ (box.getSelectedId(), idOfStep (125));
    EXPECT_EQ (box.getText(), "125%");

    window->setSize (1280, 860);
    EXPECT_EQ (itemTexts (box), fitting);
    EXPECT_EQ (box.getSelectedId(), idOfStep (100));

    // The window may have moved to another display since: the menu asks for the steps as it opens.
    box.offer (EditorZoom::steps(), 100);
    ASSERT_EQ (box.getNumItems(), (int) EditorZoom::steps().size());
    box.showPopup();
    EXPECT_EQ (itemTexts (box), fitting);
    EXPECT_EQ (box.getSelectedId(), idOfStep (100));
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (MainEditor, RightPanelSwitchesBetweenInspectorAndNoteMap)
{
    TolvoAudioProcessorEditor editor (processor);
    EXPECT_TRUE (editor.inspectorPanel.isVisible());
    EXPECT_FALSE (editor.noteMapPanel.isVisible());

    editor.rightPanelBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (editor.inspectorPanel.isVisible());
    EXPECT_TRUE (editor.noteMapPanel.isVisible());
    EXPECT_EQ (editor.noteMapPanel.getBounds(), editor.inspectorPanel.getBounds());
    EXPECT_EQ (editor.noteMapPanel.getBounds(), juce::Rectangle<int> (770, 660, 490, 170));

    editor.rightPanelBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (editor.inspectorPanel.isVisible());
    EXPECT_FALSE (editor.noteMapPanel.isVisible());

    // The box is too narrow for its text: it shows its arrow and no elided "..".
    const auto box = editor.rightPanelBox.createComponentSnapshot (editor.rightPanelBox.getLocalBounds());
    int textPixels = 0;
    for (int y = 4; y < box.getHeight() - 4; ++y)
        for (int x = 4; x < 22; ++x)
            textPixels += box.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;
    EXPECT_EQ (textPixels, 0);
}

TEST_F (MainEditor, ViewsAddSelectAndDeleteHitsThroughTheProcessor)
{
    TolvoAudioProcessorEditor editor (processor);
    auto& hits = processor.analysisResult.hits;
    const auto count = hits.size();

    editor.loopPanel.waveform.onAddHit (0.5);
    ASSERT_EQ (hits.size(), count + 1);
    EXPECT_TRUE (std::any_of (hits.begin(), hits.end(), [] (const auto& h) { return h.time == 0.5 && h.inst == other; }));

    editor.pianoRoll.onAddHit (0.75, snare);
    ASSERT_EQ (hits.size(), count + 2);
    EXPECT_TRUE (std::any_of (hits.begin(), hits.end(), [] (const auto& h) { return h.time == 0.75 && h.inst == snare; }));

    const int id = hits.front().id;
    editor.pianoRoll.onSelectHit (id);
    EXPECT_EQ (editor.inspectorPanel.selectedHitId, id);
    EXPECT_EQ (editor.loopPanel.waveform.selectedHitId, id);

    const int other = hits.back().id;
    editor.loopPanel.waveform.onSelectHit (other);
    EXPECT_EQ (editor.pianoRoll.selectedHitId, other);

    editor.pianoRoll.onDeleteHit (id);
    EXPECT_EQ (hits.size(), count + 1);
    EXPECT_TRUE (std::none_of (hits.begin(), hits.end(), [id] (const auto& h) { return h.id == id; }));
    editor.loopPanel.waveform.onDeleteHit (other);
    EXPECT_EQ (hits.size(), count);
}

// The piano roll shows only the groove's lanes (here hats, clap and kick). A hit moved in the
// inspector, or added in the waveform view, to a lane it does not show brings that lane into the
// roll at once: the roll is told to repaint, and its picture has the hit's bar in the new row.
TEST_F (MainEditor, AHitMovedOrAddedToAHiddenLaneShowsThatLane)
{
    TolvoAudioProcessorEditor editor (processor);
    auto& roll = editor.pianoRoll;
    const auto& hits = processor.analysisResult.hits;
    const auto shown = [&roll] (Inst lane)
    {
        const auto order = roll.buildVisibleOrder();
        return std::find (order.begin(), order.end(), lane) != order.end();
    };
    ASSERT_FALSE (shown (cowbell));
    ASSERT_FALSE (shown (other));

    // Whether the roll's picture has a bar at that time in the lane's row: 3 px into the bar it
    // differs from the empty row 20 px before, and has the lane's hue (the grey of other has none).
    const auto barShown = [&] (double time, Inst lane)
    {
        const auto order = roll.buildVisibleOrder();
        const auto row = (float) (std::find (order.begin(), order.end(), lane) - order.begin());
        const auto image = roll.createComponentSnapshot (roll.getLocalBounds());
        const int x = (int) (50.0 + time * 1186.0 / processor.analysisResult.duration) + 3;
        const int y = (int) (22.0f + 233.0f / (float) order.size() * (row + 0.5f));
        const auto bar = image.getPixelAt (x, y);
        const auto laneColour = juce::Colour (kTable[(size_t) lane].colour);
        return EditorTestKit::coloursDiffer (bar, image.getPixelAt (x - 20, y))
               && (laneColour.getSaturation() < 0.2f || std::abs (bar.getHue() - laneColour.getHue()) < 0.05f);
    };

    const auto clap = std::find_if (hits.begin(), hits.end(), [] (const auto& h) { return h.inst == ::clap; });
    ASSERT_NE (clap, hits.end());
    const int id = clap->id;
    const double time = clap->time;
    roll.onSelectHit (id);

    auto& probe = EditorTestKit::RepaintProbe::install (roll);
    editor.inspectorPanel.laneBox.setSelectedId (cowbell + 1, juce::sendNotificationSync);
    EXPECT_TRUE (shown (cowbell));
    EXPECT_GT (probe.repaints, 0);
    EXPECT_TRUE (barShown (time, cowbell));

    probe.repaints = 0;
    editor.loopPanel.waveform.onAddHit (0.3);
    EXPECT_TRUE (shown (other));
    EXPECT_GT (probe.repaints, 0);
    EXPECT_TRUE (barShown (0.3, other));
    roll.setCachedComponentImage (nullptr);
    EditorTestKit::snapshot (roll, "pianoroll-lanes-brought-into-view");
}

// The DRAG MIDI and DRAG AUDIO handles are dimmed while there are no hits. They are told to repaint
// when an analysis brings hits and again when the last hit is deleted, and look it.
TEST (MainEditorDragHandles, FollowAnAnalysisAndTheDeletionOfEveryHit)
{
    TestAudio::ScratchDir dir;
    const auto loop = LoopFixtures::writeLoop (dir, "break.wav");
    TolvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    TolvoAudioProcessorEditor editor (processor);
    auto& controls = editor.exportControls;

    const auto handleBrightness = [&controls]
    {
        const auto image = controls.createComponentSnapshot (controls.getLocalBounds());
        float sum = 0.0f;
        for (auto* handle : { controls.midiDragHandle.get(), controls.audioDragHandle.get() })
            for (int y = handle->getY(); y < handle->getBottom(); ++y)
                for (int x = handle->getX(); x < handle->getRight(); ++x)
                    sum += image.getPixelAt (x, y).getBrightness();
        return sum;
    };
    const auto dim = handleBrightness();

    auto& midiProbe = EditorTestKit::RepaintProbe::install (*controls.midiDragHandle);
    auto& audioProbe = EditorTestKit::RepaintProbe::install (*controls.audioDragHandle);

    editor.loopPanel.filesDropped ({ loop.getFullPathName() }, 10, 10);
    ASSERT_TRUE (LoopFixtures::waitForWorker (processor));
    processor.takeOverAnalysisResult(); // the processor timer's work: installs the result, tells the editor
    ASSERT_FALSE (processor.analysisResult.hits.empty()) << processor.analysisResult.summary;
    EXPECT_GT (midiProbe.repaints, 0);
    EXPECT_GT (audioProbe.repaints, 0);
    EXPECT_TRUE (controls.midiDragHandle->isDraggable());
    EditorTestKit::writePng (controls.createComponentSnapshot (controls.getLocalBounds()), "drag-handles-after-analysis");
    EXPECT_GT (handleBrightness(), dim);

    midiProbe.repaints = audioProbe.repaints = 0;
    while (! processor.analysisResult.hits.empty())
    {
        editor.pianoRoll.onSelectHit (processor.analysisResult.hits.front().id);
        editor.inspectorPanel.deleteButton.onClick();
    }
    EXPECT_GT (midiProbe.repaints, 0);
    EXPECT_GT (audioProbe.repaints, 0);
    EXPECT_FALSE (controls.audioDragHandle->isDraggable());
    EditorTestKit::writePng (controls.createComponentSnapshot (controls.getLocalBounds()), "drag-handles-no-hits");
    EXPECT_FLOAT_EQ (handleBrightness(), dim);

    controls.midiDragHandle->setCachedComponentImage (nullptr);
    controls.audioDragHandle->setCachedComponentImage (nullptr);
}

TEST_F (MainEditor, PlaybackHintPulsesUntilResynthIsChosen)
{
    processor.previewMode = 1;
    TolvoAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.playbackBox.getText(), "Original");
    editor.refreshPlaybackHint();
    EXPECT_TRUE (editor.playbackHint.isVisible());
    EXPECT_GE (editor.playbackHint.getAlpha(), 0.55f);
    EXPECT_LE (editor.playbackHint.getAlpha(), 1.0f);

    editor.playbackBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (processor.previewMode.load(), 0);
    editor.refreshPlaybackHint();
    EXPECT_FALSE (editor.playbackHint.isVisible());

    editor.playbackBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.previewMode.load(), 1);
    editor.refreshPlaybackHint();
    EXPECT_FALSE (editor.playbackHint.isVisible()) << "dismissed for good in this window";

    // A window on an empty hit list shows no hint; one in Resynth mode never does.
    processor.analysisResult.hits.clear();
    TolvoAudioProcessorEditor empty (processor);
    empty.refreshPlaybackHint();
    EXPECT_FALSE (empty.playbackHint.isVisible());
    processor.previewMode = 0;
    TolvoAudioProcessorEditor resynth (processor);
    EXPECT_EQ (resynth.playbackBox.getText(), "Resynth");
}

TEST_F (MainEditor, UncertainToggleFollowsTheExportOption)
{
    TolvoAudioProcessorEditor editor (processor);
    EXPECT_TRUE (editor.includeUncertainToggle.getToggleState());
    editor.includeUncertainToggle.setToggleState (false, juce::dontSendNotification);
    editor.includeUncertainToggle.onClick();
    EXPECT_FALSE (processor.exportOptions.includeOther);
}

TEST_F (MainEditor, SynthEditorOverlayCoversThePianoRollAndTheBottomRow)
{
    TolvoAudioProcessorEditor editor (processor);
    editor.slotRack.onOpenSynth (snare);
    ASSERT_NE (editor.synthEditor, nullptr);
    EXPECT_EQ (editor.synthEditorLane, snare);
    EXPECT_EQ (editor.synthEditor->getBounds(), juce::Rectangle<int> (20, 354, 1240, 476));
    EditorTestKit::snapshot (editor, "main-editor-synth-overlay");

    editor.synthEditor->onClose();
    EXPECT_EQ (editor.synthEditor, nullptr);
}

TEST_F (MainEditor, Snapshots)
{
    TolvoAudioProcessorEditor editor (processor);
    const auto one = EditorTestKit::snapshot (editor, "main-editor-1x", 1.0f);
    const auto two = EditorTestKit::snapshot (editor, "main-editor-2x", 2.0f);
    EXPECT_EQ (two.getWidth(), 2560);
    // The hazard bar's yellow and the right plate's title come through at both scales.
    EXPECT_GT (one.getPixelAt (400, 104).getRed(), 150);

    editor.rightPanelBox.setSelectedId (2, juce::sendNotificationSync);
    EditorTestKit::snapshot (editor, "main-editor-note-map", 1.0f);
}

// The main road through the window: a loop file dropped on the loop panel is analysed, the processor's
// timer installs the result, and every view shows the hits.
TEST (MainEditorRoad, ALoadedLoopShowsItsHitsInEveryView)
{
    TestAudio::ScratchDir dir;
    const auto loop = LoopFixtures::writeLoop (dir, "break.wav");
    TolvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    TolvoAudioProcessorEditor editor (processor);

    editor.loopPanel.filesDropped ({ loop.getFullPathName() }, 10, 10);
    ASSERT_TRUE (LoopFixtures::waitForWorker (processor));
    processor.takeOverAnalysisResult(); // the processor timer's work
    ASSERT_FALSE (processor.analysisResult.hits.empty()) << processor.analysisResult.summary;

    editor.loopPanel.refreshFromProcessor();
    editor.loopPanel.waveform.refreshFromProcessor();
    editor.pianoRoll.refreshFromProcessor();
    editor.slotRack.refreshFromProcessor();
    const int id = processor.analysisResult.hits.front().id;
    editor.pianoRoll.onSelectHit (id);
    EXPECT_EQ (editor.inspectorPanel.selectedHitId, id);

    const auto image = EditorTestKit::snapshot (editor, "main-editor-analysed-loop");
    // The waveform is drawn in the loop panel's well: the middle row of the view is not the empty well.
    const auto wave = editor.loopPanel.waveform.getBounds() + editor.loopPanel.getPosition();
    int lit = 0;
    for (int x = wave.getX() + 60; x < wave.getRight() - 10; x += 7)
        lit += image.getPixelAt (x, wave.getCentreY()).getBrightness() > 0.25f ? 1 : 0;
    EXPECT_GT (lit, 10);
}
