#pragma once

#include "plugin/PluginProcessor.h"
#include "editor/CachedArt.h"
#include "editor/ExportControls.h"
#include "editor/GrooveBrowser.h"
#include "editor/InspectorPanel.h"
#include "editor/KitBrowser.h"
#include "editor/LoopPanel.h"
#include "editor/NoteMapPanel.h"
#include "editor/PianoRollView.h"
#include "editor/SlotRack.h"
#include "editor/SynthEditor.h"
#include "editor/ZoomBox.h"
#include "editor/ZoomableEditor.h"
#include "look/SkeuomorphicLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The whole interface on one fixed 1280 x 860 canvas: header rows with the kit and groove browsers,
// the toolbar, the five panels on their plates and the synth editor overlay, over the faceplate.
// The zooming wrapper scales it; it never changes its own size.
class TolvoAudioProcessorEditor : public ZoomableEditor::Content,
                                  public juce::DragAndDropContainer,
                                  private juce::Timer,
                                  private TolvoAudioProcessor::Listener
{
public:
    explicit TolvoAudioProcessorEditor (TolvoAudioProcessor&);
    ~TolvoAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getSavedZoomPercent() override;
    int getDefaultZoomPercent() override;
    void zoomChanged (int percent, bool persist) override;

    // Runs refreshPlaybackHint and ExportControls::refreshDragHandles.
    void timerCallback() override;
    void tolvOStateChanged() override;

    // Shows and pulses the playback hint.
    void refreshPlaybackHint();

    TolvoAudioProcessor& processor;
    SkeuomorphicLookAndFeel lookAndFeel;

    juce::Rectangle<int> brandArea, wordmarkArea, captionArea;
    juce::Image faceplateTexture, sprayWordmark;

    KitBrowser kitBrowser { processor };
    juce::ComboBox rightPanelBox;
    GrooveBrowser grooveBrowser { processor };

    juce::Slider masterGainSlider;
    juce::Label masterLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> masterGainAttachment;

    ExportControls exportControls { processor };
    juce::ToggleButton includeUncertainToggle;
    juce::ComboBox playbackBox;
    juce::Label playbackHint;
    bool hintDismissed = false;

    ZoomBox zoomBox;
    juce::Label zoomLabel;
    juce::TextButton donateButton;

    LoopPanel loopPanel { processor };
    PianoRollView pianoRoll { processor };
    SlotRack slotRack { processor };
    InspectorPanel inspectorPanel { processor };
    NoteMapPanel noteMapPanel { processor };
    std::unique_ptr<SynthEditor> synthEditor;
    Inst synthEditorLane = kick;

    juce::Rectangle<int> loopPlate, pianoPlate, slotPlate, rightPlate;

    // A child of the canvas, so tooltips are drawn inside the window and scale with its zoom.
    juce::TooltipWindow tooltipWindow { this };

    void openSynthEditorFor (Inst lane);

    // The faceplate is static: drawn once per display scale and right-panel choice, then copied.
    void paintFaceplate (juce::Graphics&) const;
    CachedArt faceplate;

private:
    void setUpToolbar();
    void wirePanels();
    void addHitInSight (double seconds, Inst lane);
    void stepZoom();
    void offerZoomSteps (int percent);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoAudioProcessorEditor)
};
