#pragma once

#include "editor/CachedArt.h"

#include "editor/StatusLine.h"
#include "editor/WaveformView.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The "LOOP + WAVEFORM" panel: loads a loop, stems or reference one-shots (by chooser or drop),
// steers the analysis (sensitivity, separation, tempo hint, re-analysis), sets the quantise grid,
// plays the loop preview and shows the analysis progress and status above the waveform view.
// Every control reads or writes the processor; a timer mirrors the processor back into them.
class LoopPanel : public juce::Component,
                  public juce::FileDragAndDropTarget,
                  private juce::Timer
{
public:
    explicit LoopPanel (TolvoAudioProcessor& processor);
    ~LoopPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // At most this many stems are decoded from one pick or drop.
    static constexpr int kMaxStems = 32;

    // The timer's work: play button, progress, status, tempo readout and quantise controls.
    void refreshFromProcessor();

    // What a pick leads to. The choosers and the drop only pass their files on to these.
    void loadLoopFile (const juce::File& file);
    void loadStemFiles (const std::vector<juce::File>& files);
    // A reference one-shot was picked: it waits for its lane, which a menu asks for.
    void referenceFileChosen (const juce::File& file);
    // The lane menu closed with `menuResult` (item id, 0 when dismissed) for a chosen reference file.
    void addReference (const juce::File& file, int menuResult);

private:
    TolvoAudioProcessor& processor;

public:
    WaveformView waveform;

private:
    juce::TextButton loadLoopButton { "LOAD LOOP" };
    juce::TextButton loadStemsButton { "LOAD STEMS" };
    juce::TextButton addReferenceButton { "ADD REFERENCE" };
    juce::TextButton reanalyseButton { "RE-ANALYZE" };
    juce::TextButton playButton;
    juce::ToggleButton syncToggle { "SYNC" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    juce::Slider sensitivitySlider;
    juce::ToggleButton separateToggle { "SEPARATE" };
    juce::Label sensitivityLabel;
    juce::Label tempoReadout;
    juce::Label bpmLabel;
    StatusLine statusLabel;
    juce::Slider bpmSlider;
    double progressValue = 0.0;
    juce::ProgressBar progressBar { progressValue };
    juce::Label quantizeLabel;
    juce::Label strengthLabel;
    juce::ComboBox gridBox;
    juce::Slider strengthSlider;
    juce::Slider swingAmountSlider;
    juce::ToggleButton swingToggle { "SWING" };
    juce::ToggleButton autoQuantizeToggle { "AUTO-Q" };
    juce::TextButton quantizeNowButton { "QUANTIZE NOW" };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File pendingReferenceFile;

    // What the latest pick or drop left out or could not read; shown after the status.
    juce::String loadNotice;
    // Why the last PLAY did not start the preview (nothing plays it); cleared by one that does.
    juce::String playNotice;

    void timerCallback() override;

    void setUpControls();
    void setUpQuantizeControls();
    void addChildren();

    void pickLoop();
    void pickStems();
    void pickReference();
    void launchChooser (const juce::String& title, int flags, std::function<void (const juce::FileChooser&)> use);
    void showReferenceLaneMenu();

    void togglePlay();
    void refreshQuantizeUiFromOptions();
    void reanalyseIfLoaded();
    juce::String bpmText (double value) const;
    // The warnings that lead the status line: a session not saved, a preview with no output.
    juce::String currentWarning() const;
    juce::String currentStatus (const juce::String& warning);

    CachedArt plate; // the panel's plate and title

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopPanel)
};
