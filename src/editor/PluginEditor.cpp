/*
 * Builds the plugin window as a fixed 1280 x 860 canvas: a brand row, a toolbar, and four plates
 * holding the loop panel, piano roll, sound-source rack and a switchable inspector or note-map
 * panel. wirePanels connects the callbacks so that a hit selected in the waveform or in the piano
 * roll is mirrored in the other view and in the inspector, while additions and deletions go to the
 * processor. The editor listens to the processor: on each state notification it repaints the
 * panels, and its own 50 ms timer animates the playback hint and refreshes the export drag
 * handles. Window scaling is done by a ZoomableEditor parent, which this class resizes, and the
 * static faceplate art is cached and redrawn only when the right-panel choice changes.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorZoom.h"
#include "editor/FaceplateTexture.h"
#include "editor/HitLanes.h"
#include "look/AppFonts.h"
#include "look/AppLogo.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"
#include "plugin/ParamIDs.h"

#include <algorithm>
#include <cmath>

namespace
{
// resized() places everything at absolute coordinates on this canvas, and paintFaceplate draws the
// texture at this size.
constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 860;

const char* const kIncludeUncertainTip =
    "MIDI export: include low-confidence (\"Other\") hits using the classifier's best guess. Off exports only hits "
    "you've confirmed - a smaller, more certain file.";
const char* const kPlaybackTip =
    "Resynth: play back the classified hits through each slot's Sample/Synth/Hybrid sound - what your export will "
    "actually sound like. Original: play back the loaded loop exactly as-is, for comparison. A freshly loaded groove "
    "preset has no original audio, so Original does nothing for it.";

// A combo box's tooltip belongs on its text label too, which takes the mouse over most of the box.
void setComboTooltip (juce::ComboBox& box, const juce::String& tip)
{
    box.setTooltip (tip);
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setTooltip (tip);
}

void paintPanelTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, const juce::String& code)
{
    SkeuoPanel::paintSectionTitle (g, area, title, code);
}

void paintHazardBar (juce::Graphics& g, float y0)
{
    const float y1 = y0 + 6.0f;
    // The bar matches brandArea's x range and width, running 6 px high from y0.
    const juce::Rectangle<float> bar (20.0f, y0, 1240.0f, 6.0f);
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (bar, 2.0f);
    // Clipping to the rounded bar cuts the slanted stripes off cleanly at its ends and corners.
    g.reduceClipRegion (clip);
    g.setColour (juce::Colour (0xD9090909));
    g.fillRect (bar);
    g.setColour (Theme::accent.withAlpha ((juce::uint8) 0xC7));
    // A slanted stripe every 18 px, 9 px wide along the bottom and leaning 6 px to the right at
    // the top. The gradient laid over them lightens the top edge and darkens the bottom edge.
    for (float x = 14.0f; x <= 1256.0f; x += 18.0f)
    {
        juce::Path stripe;
        stripe.startNewSubPath (x, y1);
        stripe.lineTo (x + 9.0f, y1);
        stripe.lineTo (x + 15.0f, y0);
        stripe.lineTo (x + 6.0f, y0);
        stripe.closeSubPath();
        g.fillPath (stripe);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x2E), 0.0f, y0,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x59), 0.0f, y1, false));
    g.fillRect (bar);
}

void paintPlateScrews (juce::Graphics& g, juce::Rectangle<int> plate, int firstSeed)
{
    // One screw sits 8 px in from each corner. Seeds run from firstSeed to firstSeed + 3, so each
    // screw gets its own seed.
    const auto r = plate.toFloat().reduced (8.0f);
    SkeuoPanel::paintScrew (g, r.getTopLeft(), 3.2f, firstSeed);
    SkeuoPanel::paintScrew (g, r.getTopRight(), 3.2f, firstSeed + 1);
    SkeuoPanel::paintScrew (g, r.getBottomLeft(), 3.2f, firstSeed + 2);
    SkeuoPanel::paintScrew (g, r.getBottomRight(), 3.2f, firstSeed + 3);
}
} // namespace

TolvoAudioProcessorEditor::TolvoAudioProcessorEditor (TolvoAudioProcessor& p) : processor (p)
{
    // The look-and-feel is set before the children are added and laid out. The destructor clears
    // it again before the member is destroyed, which JUCE requires.
    setLookAndFeel (&lookAndFeel);
    processor.listeners.add (this);

    addAndMakeVisible (kitBrowser);
    addAndMakeVisible (grooveBrowser);
    setUpToolbar();

    addAndMakeVisible (loopPanel);
    addAndMakeVisible (pianoRoll);
    addAndMakeVisible (slotRack);
    addAndMakeVisible (inspectorPanel);
    addAndMakeVisible (noteMapPanel);
    // The callbacks are wired before setBounds, because setBounds triggers resized(), which reads
    // rightPanelBox's selection set in setUpToolbar.
    wirePanels();

    faceplateTexture = FaceplateTexture::render();
    sprayWordmark = SkeuoPanel::createSprayWordmark ("TOLVO", AppFonts::brand (54.0f), Theme::accent, 280, 88, 2.0f,
                                                     91, true);

    setBounds (getX(), getY(), kCanvasWidth, kCanvasHeight);
    startTimer (50);
}

TolvoAudioProcessorEditor::~TolvoAudioProcessorEditor()
{
    // Unregistering first stops a processor notification from reaching the editor while it is
    // being torn down.
    processor.listeners.remove (this);
    stopTimer();
    setLookAndFeel (nullptr);
}

void TolvoAudioProcessorEditor::setUpToolbar()
{
    masterLabel.setText ("MASTER", juce::dontSendNotification);
    masterLabel.setFont (AppFonts::heading (11.0f));
    masterLabel.setColour (juce::Label::textColourId, Theme::text.withAlpha ((juce::uint8) 0xD9));
    addAndMakeVisible (masterLabel);

    masterGainSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Sweeps from 225° to 495°, clockwise from twelve o'clock: a 270° arc with its gap at the
    // bottom, stopping at both ends.
    masterGainSlider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi,
                                          2.75f * juce::MathConstants<float>::pi, true);
    masterGainSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 14);
    masterGainSlider.setTooltip ("Master output gain.");
    masterGainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.apvts, ParamIDs::masterGainDb, masterGainSlider);
    addAndMakeVisible (masterGainSlider);

    addAndMakeVisible (exportControls);

    includeUncertainToggle.setButtonText ("INC. UNCERTAIN");
    includeUncertainToggle.setColour (juce::ToggleButton::tickColourId, Theme::accent);
    {
        // exportOptions is shared with the processor, so both the initial read and the click
        // handler take stateLock.
        const juce::ScopedLock lock (processor.stateLock);
        includeUncertainToggle.setToggleState (processor.exportOptions.includeOther, juce::dontSendNotification);
    }
    includeUncertainToggle.setTooltip (kIncludeUncertainTip);
    includeUncertainToggle.onClick = [this] {
        const juce::ScopedLock lock (processor.stateLock);
        processor.exportOptions.includeOther = includeUncertainToggle.getToggleState();
    };
    addAndMakeVisible (includeUncertainToggle);

    playbackBox.addItem ("Resynth", 1);
    playbackBox.addItem ("Original", 2);
    // A previewMode of 1 selects Original (index 1). Any other value shows Resynth.
    playbackBox.setSelectedItemIndex (processor.previewMode.load() == 1 ? 1 : 0, juce::dontSendNotification);
    setComboTooltip (playbackBox, kPlaybackTip);
    playbackBox.onChange = [this]
    {
        const int index = playbackBox.getSelectedItemIndex();
        processor.previewMode = index == 0 ? 0 : 1;
        // Choosing Resynth hides the hint for good, for as long as this editor lives.
        if (index == 0)
            hintDismissed = true;
    };
    addAndMakeVisible (playbackBox);

    playbackHint.setText (juce::String::fromUTF8 ("\xe2\x97\x84 hear the extracted MIDI"), juce::dontSendNotification);
    playbackHint.setFont (AppFonts::industrial (10.5f));
    playbackHint.setColour (juce::Label::textColourId, Theme::warn);
    // The hint is added hidden and ignores the mouse; refreshPlaybackHint decides when it shows.
    playbackHint.setInterceptsMouseClicks (false, false);
    addChildComponent (playbackHint);

    rightPanelBox.addItem ("Inspector", 1);
    rightPanelBox.addItem ("Note Map", 2);
    rightPanelBox.setSelectedId (1, juce::dontSendNotification);
    // Only the arrow fits the box: its text would show as "..". The menu and the plate's title name the panel.
    rightPanelBox.setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    setComboTooltip (rightPanelBox, "Switch the right-hand panel between the hit Inspector and the MIDI Note Map.");
    // resized() swaps which panel is visible. paint() uses the same selection as the faceplate
    // cache key, so the plate's title follows.
    rightPanelBox.onChange = [this] { resized(); };
    addAndMakeVisible (rightPanelBox);

    zoomLabel.setText ("SIZE", juce::dontSendNotification);
    zoomLabel.setFont (AppFonts::heading (11.0f));
    zoomLabel.setColour (juce::Label::textColourId, Theme::text.withAlpha ((juce::uint8) 0xD9));
    addAndMakeVisible (zoomLabel);

    zoomBox.offer (EditorZoom::steps(), 0);
    // The offered steps are rebuilt just before the menu opens, from the wrapper's current
    // percent, so the list matches the window's current display.
    zoomBox.beforePopup = [this]
    {
        if (auto* wrapper = findParentComponentOfClass<ZoomableEditor>())
            offerZoomSteps (wrapper->shownPercent());
    };
    zoomBox.onChange = [this] { stepZoom(); };
    setComboTooltip (zoomBox, "Resize the whole plugin window (you can also drag the window's edge).");
    addAndMakeVisible (zoomBox);

    donateButton.setButtonText ("Donate");
    donateButton.setTooltip ("TOLVO is free. If you enjoy it, buy Quenby a coffee!");
    donateButton.onClick = [] { juce::URL (TOLVO_DONATE_URL).launchInDefaultBrowser(); };
    addAndMakeVisible (donateButton);
}

void TolvoAudioProcessorEditor::wirePanels()
{
    slotRack.onOpenSynth = [this] (Inst lane) { openSynthEditorFor (lane); };
    inspectorPanel.onOpenSynth = [this] (Inst lane) { openSynthEditorFor (lane); };
    // Reopening for the same lane replaces the open synth editor with one built from the patch the
    // new kit installed.
    kitBrowser.onFactoryKitApplied = [this]
    {
        if (synthEditor != nullptr)
            openSynthEditorFor (synthEditorLane);
    };

    auto& waveform = loopPanel.waveform;
    waveform.onSelectHit = [this] (int id)
    {
        inspectorPanel.selectedHitId = id;
        inspectorPanel.refreshFromHit();
        pianoRoll.selectedHitId = id;
        pianoRoll.repaint();
    };
    // Hits added from the waveform have no lane of their own and go to `other`.
    waveform.onAddHit = [this] (double seconds) { addHitInSight (seconds, other); };
    // Deletions from either view go straight to the processor. The processor's notification, in
    // tolvOStateChanged, repaints the panels.
    waveform.onDeleteHit = [this] (int id) { processor.deleteHitsWithId (id); };

    pianoRoll.onSelectHit = [this] (int id)
    {
        inspectorPanel.selectedHitId = id;
        inspectorPanel.refreshFromHit();
        loopPanel.waveform.selectedHitId = id;
        loopPanel.waveform.repaint();
    };
    pianoRoll.onAddHit = [this] (double seconds, Inst lane) { addHitInSight (seconds, lane); };
    pianoRoll.onDeleteHit = [this] (int id) { processor.deleteHitsWithId (id); };
}

// The piano roll shows only the marked lanes: a hit added to another lane would be missing from it.
void TolvoAudioProcessorEditor::addHitInSight (double seconds, Inst lane)
{
    {
        // The lock covers only the visibility change and is released before addHitAt is called.
        const juce::ScopedLock lock (processor.stateLock);
        HitLanes::showLane (processor.laneVisible, lane);
    }
    processor.addHitAt (seconds, lane);
}

void TolvoAudioProcessorEditor::openSynthEditorFor (Inst lane)
{
    // Lanes outside [0, kNumInst) are ignored, so the index into engine.sources below stays in
    // range.
    if (lane < 0 || lane >= kNumInst)
        return;
    synthEditorLane = lane;
    // Assigning to the unique_ptr destroys any synth editor already open, so there is never more
    // than one.
    synthEditor = std::make_unique<SynthEditor> (processor.engine.sources[(size_t) lane].patch, lane);
    synthEditor->onClose = [this] { synthEditor.reset(); };
    addAndMakeVisible (*synthEditor);
    // resized() places the new editor over the piano, slot and right plates.
    resized();
}

void TolvoAudioProcessorEditor::stepZoom()
{
    const int step = zoomBox.chosenPercent();
    // A non-positive percent means no step was chosen.
    if (step <= 0)
        return;

    auto* wrapper = findParentComponentOfClass<ZoomableEditor>();
    if (wrapper == nullptr)
        return;

    const int p = juce::jlimit (EditorZoom::kMinPercent, EditorZoom::kMaxPercent, step);
    // Both sides scale from the wrapper's base size: at 80% a 1280 x 860 base becomes 1024 x 688.
    wrapper->setBounds (wrapper->getX(), wrapper->getY(), wrapper->baseWidth * p / 100, wrapper->baseHeight * p / 100);
}

int TolvoAudioProcessorEditor::getSavedZoomPercent()
{
    const juce::ScopedLock lock (processor.stateLock);
    // Gives 0 when no scale has been saved in the state.
    return (int) processor.apvts.state.getProperty ("uiScale", 0);
}

int TolvoAudioProcessorEditor::getDefaultZoomPercent() { return 80; }

// Only the steps at which the window fits its display are offered; the shown one always is.
void TolvoAudioProcessorEditor::offerZoomSteps (int percent)
{
    auto* wrapper = findParentComponentOfClass<ZoomableEditor>();
    zoomBox.offer (wrapper != nullptr ? wrapper->offeredSteps() : EditorZoom::steps(), percent);
}

void TolvoAudioProcessorEditor::zoomChanged (int percent, bool persist)
{
    // The percent shown may not be one of the offered steps, so the list is rebuilt around it.
    offerZoomSteps (percent);

    if (persist)
    {
        const juce::ScopedLock lock (processor.stateLock);
        // The scale is stored as a property of the parameter state tree, under stateLock.
        processor.apvts.state.setProperty ("uiScale", percent, nullptr);
    }
}

void TolvoAudioProcessorEditor::resized()
{
    brandArea = { 20, 16, 1240, 88 };
    wordmarkArea = { 20, 12, 280, 88 };
    captionArea = { 20, 836, 1240, 16 };

    kitBrowser.setBounds (320, brandArea.getY() + 6, 617, 26);
    grooveBrowser.setBounds (320, brandArea.getY() + 38, 635, 26);

    const int toolbarY = brandArea.getBottom() + 6;
    exportControls.setBounds (138, toolbarY, 434, 40);
    masterLabel.setBounds (20, toolbarY, 56, 40);
    masterGainSlider.setBounds (76, toolbarY, 46, 40);
    includeUncertainToggle.setBounds (582, toolbarY, 110, 40);
    playbackBox.setBounds (702, toolbarY, 116, 40);
    playbackHint.setBounds (824, toolbarY, 190, 40);
    rightPanelBox.setBounds (1014, toolbarY, 38, 40);
    zoomLabel.setBounds (1062, toolbarY, 44, 40);
    zoomBox.setBounds (1110, toolbarY, 74, 40);
    donateButton.setBounds (1190, toolbarY, 70, 40);

    // The column runs from y = 158 to 830, 672 px: the loop plate takes 158–348, the piano plate
    // 354–654, and the bottom row 660–830. That row is split into a 744 px slot plate and, after a
    // 6 px gap, a 490 px right plate.
    auto column = juce::Rectangle<int> (20, brandArea.getBottom() + 54, 1240, 0).withBottom (830);
    loopPlate = column.removeFromTop (190);
    column.removeFromTop (6);
    pianoPlate = column.removeFromTop (300);
    column.removeFromTop (6);
    slotPlate = column.removeFromLeft (744);
    column.removeFromLeft (6);
    rightPlate = column;

    loopPanel.setBounds (loopPlate);
    pianoRoll.setBounds (pianoPlate);
    slotRack.setBounds (slotPlate);
    const bool showNoteMap = rightPanelBox.getSelectedItemIndex() == 1;
    inspectorPanel.setVisible (! showNoteMap);
    noteMapPanel.setVisible (showNoteMap);
    // The inspector and the note map share the right plate; only the selected one is visible.
    inspectorPanel.setBounds (rightPlate);
    noteMapPanel.setBounds (rightPlate);

    if (synthEditor != nullptr)
        synthEditor->setBounds (pianoPlate.getX(), pianoPlate.getY(),
                                slotPlate.getWidth() + rightPlate.getWidth() + 6,
                                pianoPlate.getHeight() + slotPlate.getHeight() + 6);
}

void TolvoAudioProcessorEditor::timerCallback()
{
    refreshPlaybackHint();
    exportControls.refreshDragHandles();
}

void TolvoAudioProcessorEditor::refreshPlaybackHint()
{
    // The hint shows only while Original is selected, Resynth has never been chosen, and there are
    // hits to play.
    if (hintDismissed || playbackBox.getSelectedItemIndex() == 0)
    {
        playbackHint.setVisible (false);
        return;
    }
    const bool hasHits = [this] {
        const juce::ScopedLock lock (processor.stateLock);
        return ! processor.analysisResult.hits.empty();
    }();
    playbackHint.setVisible (hasHits);
    if (! hasHits)
        return;
    // The phase advances one radian every 900 ms. |sin| repeats every π, so the alpha pulses
    // between 0.55 and 1.0 roughly every 2.8 s.
    const auto t = (float) std::fmod (juce::Time::getMillisecondCounterHiRes() / 900.0, juce::MathConstants<double>::twoPi);
    playbackHint.setAlpha (0.55f + 0.45f * std::abs (std::sin (t)));
}

void TolvoAudioProcessorEditor::tolvOStateChanged()
{
    // The faceplate shows nothing of the processor's state, so only the panels need repainting; while
    // an analysis runs (a notification every 33 ms) only the loop panel's progress changes. The drag
    // handles come first: a result can be taken over while the worker is still finishing.
    exportControls.refreshDragHandles();
    loopPanel.repaint();
    if (processor.analysing.load())
        return;
    // The casts give the initializer list one element type.
    for (juce::Component* panel : { (juce::Component*) &pianoRoll, (juce::Component*) &slotRack, (juce::Component*) &inspectorPanel,
                                    (juce::Component*) &noteMapPanel })
        panel->repaint();
    if (synthEditor != nullptr)
        synthEditor->repaint();
}

void TolvoAudioProcessorEditor::paintFaceplate (juce::Graphics& g) const
{
    // The drawing order is: background, then panels and text, then the texture over all of them,
    // then the screws on top so that they stay untextured.
    g.fillAll (Theme::background);
    SkeuoPanel::paintPanel (g, getLocalBounds().toFloat().reduced (10.0f), 8.0f, Theme::panel, 0.5f, 1.6f);

    g.setOpacity (1.0f);
    if (sprayWordmark.isValid())
        g.drawImage (sprayWordmark, wordmarkArea.toFloat());

    g.setColour (Theme::text.withAlpha ((juce::uint8) 0x80));
    g.setFont (AppFonts::industrial (10.0f));
    g.drawText ("PERCUSSION ANALYZER & RESYNTH",
                juce::Rectangle<int> (wordmarkArea.getX() + 12, wordmarkArea.getBottom() - 8, 240, 12),
                juce::Justification::centredLeft, true);

    const auto& logo = LogoImages::getInstance()->logo;
    if (logo.isValid())
    {
        g.setOpacity (1.0f);
        // The logo's aspect ratio, guarded against zero height. It is fitted to the brand row's
        // height less 6 px, 82 px; if that is wider than 150 px it is scaled down, so an aspect of
        // 2 gives 150 x 75. It is drawn 6 px from the right edge and centred vertically on the
        // row.
        const float aspect = (float) logo.getWidth() / (float) juce::jmax (logo.getHeight(), 1);
        float h = (float) brandArea.getHeight() - 6.0f;
        float w = h * aspect;
        if (w > 150.0f)
        {
            w = 150.0f;
            h = 150.0f / aspect;
        }
        const int c = brandArea.getY() + brandArea.getHeight() / 2;
        g.drawImage (logo, juce::Rectangle<float> ((float) brandArea.getRight() - w - 6.0f, (float) c - h / 2.0f, w, h));
    }

    paintHazardBar (g, (float) brandArea.getBottom() - 2.0f);

    for (const auto& plate : { loopPlate, pianoPlate, slotPlate, rightPlate })
        SkeuoPanel::paintPanel (g, plate.toFloat(), 6.0f, Theme::panelLight, 0.7f, 1.7f);

    paintPanelTitle (g, slotPlate, "SOUND SOURCES", "ZT-03");
    // The right plate's title follows rightPanelBox, which is why the faceplate cache is keyed on
    // that selection.
    paintPanelTitle (g, rightPlate, rightPanelBox.getSelectedItemIndex() == 1 ? "NOTE MAP" : "HIT INSPECTOR", "ZT-04");

    g.setColour (Theme::text.withAlpha ((juce::uint8) 0x52));
    g.setFont (AppFonts::industrial (10.0f));
    g.drawText ("QNB-ZT1   //   TOLVO   //   ANALYZE, MAP, RESYNTHESIZE   //   HANDLE WITH SWING",
                juce::Rectangle<int> (captionArea.getX() + 4, captionArea.getY(), 760, captionArea.getHeight()),
                juce::Justification::centredLeft, true);

    {
        juce::Graphics::ScopedSaveState saved (g);
        const float px = (float) captionArea.getRight() - 90.0f;
        const float py = (float) (captionArea.getY() + captionArea.getHeight() / 2);
        // Tilts the signature text slightly about a point 90 px left of the caption's right end;
        // the saved state undoes the transform afterwards.
        g.addTransform (juce::AffineTransform::rotation (-0.03f, px, py));
        g.setFont (AppFonts::brand (18.0f));
        g.setColour (Theme::accent.withAlpha ((juce::uint8) 0x8C));
        g.drawText ("Quenby", juce::Rectangle<int> (captionArea.getRight() - 200, captionArea.getY() - 4, 196, 20),
                    juce::Justification::centredRight, true);
    }

    g.setOpacity (1.0f);
    if (faceplateTexture.isValid())
        g.drawImage (faceplateTexture, juce::Rectangle<float> (0.0f, 0.0f, (float) kCanvasWidth, (float) kCanvasHeight));

    // Plate screws take seeds 1 to 16 in steps of four per plate, and the outer panel's screws
    // take 99 to 102.
    int seed = 1;
    for (const auto& plate : { loopPlate, pianoPlate, slotPlate, rightPlate })
    {
        paintPlateScrews (g, plate, seed);
        seed += 4;
    }
    paintPlateScrews (g, getLocalBounds().reduced (13), 99);
}

void TolvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The right-panel index is the cache key, since the title chosen from it is the only part of
    // the faceplate that varies after construction.
    faceplate.draw (g, getLocalBounds(), [this] (juce::Graphics& ig, juce::Rectangle<float>) { paintFaceplate (ig); },
                    rightPanelBox.getSelectedItemIndex());
}
