/*
 * Holds the loop section: loading a loop, stems or a reference one-shot, the analysis settings,
 * preview play and sync, the quantize options, the status line and the waveform view. Control
 * callbacks write straight into the processor, the quantize options under stateLock, and a changed
 * analysis setting or reference re-runs the analysis only when some input is loaded. A 66 ms timer
 * pulls the processor's state back into the controls, leaving alone any slider the user holds.
 * Chosen and dropped files pass through AudioFileSelection first, and what it leaves out becomes
 * loadNotice on the status line.
 */
#include "editor/LoopPanel.h"

#include "editor/AudioFileSelection.h"
#include "editor/FileChooserRoom.h"
#include "editor/RowLayout.h"
#include "look/AppFonts.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"
#include "plugin/ParamIDs.h"
#include "sound/SampleBank.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

namespace
{
// The play and stop symbols are given as UTF-8 bytes and converted with fromUTF8, so they reach
// the button as the intended glyphs.
const juce::String playText = juce::String::fromUTF8 (u8"\u25B6 PLAY");
const juce::String stopText = juce::String::fromUTF8 (u8"\u25A0 STOP");
// Becomes playNotice when PLAY is pressed with no audio output.
const juce::String noOutputText { "No audio output: choose one in Options > Audio/MIDI Settings" };
// Joins the parts of the status line, and the notices within its warning.
const juce::String statusSeparator { "  |  " };

// For scripts that drive the app without reading its pixels: with TOLVO_ECHO_STATUS set in the
// environment, every new text of the status line is also written to the standard error.
void echoStatus (const juce::String& status)
{
    // Read once per process; setting the variable later has no effect.
    static const bool echo = std::getenv ("TOLVO_ECHO_STATUS") != nullptr;
    if (echo)
        std::fprintf (stderr, "TOLVO status: %s\n", status.toRawUTF8());
}

// Division of the grid box's items "Off", "1/4", "1/8", "1/16", "1/32", by index.
constexpr int kDivisions[] = { 0, 4, 8, 16, 32 };

// A slider is held while the user drags it or keeps the mouse button down on it.
bool isHeld (const juce::Slider& s)
{
    // Used to keep the timer from writing the processor's value into a slider under the user's
    // hand.
    return s.getThumbBeingDragged() >= 0 || s.isMouseButtonDown();
}

void styleLabel (juce::Label& label, const juce::String& text, const juce::Font& font, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
}

void styleHorizontalSlider (juce::Slider& s, double min, double max, double step, int boxWidth, int boxHeight)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setRange (min, max, step);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, boxHeight);
}

void colourAccentSlider (juce::Slider& s)
{
    s.setColour (juce::Slider::trackColourId, Theme::accent);
    s.setColour (juce::Slider::thumbColourId, Theme::accent.brighter (0.3f));
}

// A loop, stems, a groove or a restored project has given the loop a length or hits.
bool hasLoop (const Analysis::Result& result)
{
    // Any one of the three is enough, so a result with hits but no mono audio still counts as
    // loaded.
    return result.duration > 0.0 || ! result.hits.empty() || ! result.monoAudio.empty();
}

// `analysing`: an analysis runs or its result waits to be taken over. Until a first analysis gives
// the loop its tempo, the readout says so rather than that nothing is loaded.
juce::String tempoText (const Analysis::Result& result, bool analysing)
{
    if (! hasLoop (result))
        return analysing ? "Analyzing..." : "No loop loaded";
    // Example: 120 BPM over 8 beats reads "120.0 BPM  /  8.0 beats".
    return juce::String (result.bpm, 1) + " BPM  /  " + juce::String (result.loopBeats, 1) + " beats";
}

std::vector<Inst> laneHintsFromNames (const std::vector<juce::File>& files)
{
    std::vector<Inst> hints;
    for (const auto& f : files)
    {
        // One hint per file, in the files' order, so the hints line up with the stems passed
        // alongside them; a name guessed as other gives noInst instead.
        const auto guess = instFromFilename (f.getFileNameWithoutExtension());
        hints.push_back (guess == other ? noInst : guess);
    }
    return hints;
}
} // namespace

LoopPanel::LoopPanel (TolvoAudioProcessor& p)
    : processor (p), waveform (p)
{
    // Controls are configured and added before the quantize controls are synced from the export
    // options, and the timer starts last.
    setUpControls();
    setUpQuantizeControls();
    addChildren();
    refreshQuantizeUiFromOptions();
    // Each tick runs refreshFromProcessor.
    startTimer (66);
}

LoopPanel::~LoopPanel() = default;

void LoopPanel::setUpControls()
{
    loadLoopButton.setTooltip ("Load a mixed percussion loop and analyse it.");
    loadLoopButton.onClick = [this] { pickLoop(); };

    loadStemsButton.setTooltip ("Load separate one-instrument-per-track stems instead of a mixed loop - no "
                                "separation needed.");
    loadStemsButton.onClick = [this] { pickStems(); };

    addReferenceButton.setTooltip ("Add a clean one-shot as a separation template / classifier example for one "
                                   "instrument.");
    addReferenceButton.onClick = [this] { pickReference(); };

    reanalyseButton.setTooltip ("Re-run analysis with the current settings.");
    // Uses the current settings, and does nothing while no input is loaded.
    reanalyseButton.onClick = [this] { reanalyseIfLoaded(); };

    playButton.setButtonText (playText);
    playButton.setTooltip ("Play the loop inside the plugin - no DAW MIDI routing needed. Loops continuously. Has "
                           "no effect while SYNC is on; the host transport is in charge then.");
    playButton.onClick = [this] { togglePlay(); };

    syncToggle.setColour (juce::ToggleButton::tickColourId, Theme::accent);
    syncToggle.setTooltip ("Lock playback to the host transport: plays exactly when the DAW plays, re-locks on every "
                           "transport start or seek, and (in Resynth mode) stays tempo-locked through a live tempo "
                           "change. Off by default so PLAY works standalone.");
    // Binds the toggle to the host's sync parameter in both directions, so no onClick is needed.
    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.apvts, ParamIDs::syncToHost, syncToggle);

    styleHorizontalSlider (sensitivitySlider, 0.0, 1.0, 0.01, 44, 18);
    colourAccentSlider (sensitivitySlider);
    sensitivitySlider.setColour (juce::Slider::backgroundColourId, Theme::panelLight);
    // Starts from the stored setting, with no notification that would write it back.
    sensitivitySlider.setValue (processor.analysisSettings.sensitivity, juce::dontSendNotification);
    sensitivitySlider.setTooltip ("Onset detection sensitivity: higher finds more (and quieter) hits, lower keeps "
                                  "only the clearest ones. Re-analyses when you release the slider.");
    // Only stores the value; reanalysis waits for the release in onDragEnd, so a drag does not
    // start one analysis per step.
    sensitivitySlider.onValueChange = [this] {
        processor.analysisSettings.sensitivity = (float) sensitivitySlider.getValue();
    };
    sensitivitySlider.onDragEnd = [this] { reanalyseIfLoaded(); };

    separateToggle.setClickingTogglesState (true);
    separateToggle.setToggleState (processor.analysisSettings.separate, juce::dontSendNotification);
    separateToggle.setTooltip ("Informed NMF separation for coincident hits in a mixed loop.");
    separateToggle.onClick = [this] {
        // A click re-analyses at once, there being no drag to wait for.
        processor.analysisSettings.separate = separateToggle.getToggleState();
        reanalyseIfLoaded();
    };

    styleLabel (sensitivityLabel, "SENSITIVITY", AppFonts::heading (12.5f), Theme::accent);
    styleLabel (tempoReadout, {}, AppFonts::numeric (12.5f), Theme::accent);
    tempoReadout.setJustificationType (juce::Justification::centredLeft);
    styleLabel (bpmLabel, "SET BPM", AppFonts::heading (12.5f), Theme::accent);
    styleLabel (statusLabel, {}, AppFonts::industrial (10.5f), Theme::text.withAlpha ((juce::uint8) 0x99));

    styleHorizontalSlider (bpmSlider, 0.0, 300.0, 0.1, 64, 18);
    colourAccentSlider (bpmSlider);
    // Alt with a double-click returns to 0, shown as AUTO, which hands the tempo back to
    // auto-detection.
    bpmSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    bpmSlider.textFromValueFunction = [this] (double v) { return bpmText (v); };
    bpmSlider.setValue (processor.analysisSettings.bpmHint, juce::dontSendNotification);
    // Re-renders the text box now that textFromValueFunction is set, so an initial 0 already reads
    // AUTO.
    bpmSlider.updateText();
    bpmSlider.setTooltip ("Manually type or drag in the loop's real tempo when auto-detection doesn't land on it "
                          "exactly - click the number and type, or drag. 0/AUTO goes back to auto-detection. "
                          "Re-analyses when you release/confirm.");
    bpmSlider.onValueChange = [this] {
        processor.analysisSettings.bpmHint = bpmSlider.getValue();
        // A typed value is not held and re-analyses at once; a dragged one waits for onDragEnd.
        if (! isHeld (bpmSlider))
            reanalyseIfLoaded();
    };
    bpmSlider.onDragEnd = [this] { reanalyseIfLoaded(); };

    progressBar.setPercentageDisplay (false);
}

void LoopPanel::setUpQuantizeControls()
{
    const auto dimText = Theme::text.withAlpha ((juce::uint8) 0xCC);
    styleLabel (quantizeLabel, "QUANTIZE", AppFonts::heading (10.5f), dimText);
    styleLabel (strengthLabel, "STRENGTH", AppFonts::heading (10.5f), dimText);

    gridBox.addItemList ({ "Off", "1/4", "1/8", "1/16", "1/32" }, 1);
    gridBox.setTooltip ("Grid to quantize/export to. Off leaves hit timing exactly as detected.");
    gridBox.onChange = [this] {
        const int index = gridBox.getSelectedItemIndex();
        const juce::ScopedLock lock (processor.stateLock);
        // An index of -1 (nothing selected) or one past the table gives 0, Off; index 3, for
        // example, gives 16.
        processor.exportOptions.division = index >= 0 && index < (int) std::size (kDivisions) ? kDivisions[index] : 0;
    };

    styleHorizontalSlider (strengthSlider, 0.0, 1.0, 0.01, 40, 16);
    strengthSlider.setTooltip ("0% = no movement, 100% = snap fully to the grid.");
    strengthSlider.onValueChange = [this] {
        // The export options are shared with the MIDI export and quantising, which read them under
        // the same lock.
        const juce::ScopedLock lock (processor.stateLock);
        processor.exportOptions.strength = (float) strengthSlider.getValue();
    };

    styleHorizontalSlider (swingAmountSlider, 0.0, 0.5, 0.01, 40, 16);
    swingAmountSlider.onValueChange = [this] {
        const juce::ScopedLock lock (processor.stateLock);
        processor.exportOptions.swingAmount = (float) swingAmountSlider.getValue();
    };

    swingToggle.setClickingTogglesState (true);
    swingToggle.setColour (juce::ToggleButton::tickColourId, Theme::accent);
    swingToggle.setTooltip ("Delays every other grid step for a swung feel.");
    swingToggle.onClick = [this] {
        const juce::ScopedLock lock (processor.stateLock);
        processor.exportOptions.swing = swingToggle.getToggleState();
    };

    autoQuantizeToggle.setClickingTogglesState (true);
    autoQuantizeToggle.setColour (juce::ToggleButton::tickColourId, Theme::accent);
    autoQuantizeToggle.setTooltip ("Automatically quantize a finished analysis and any hit you add by hand.");
    autoQuantizeToggle.onClick = [this] {
        const juce::ScopedLock lock (processor.stateLock);
        processor.autoQuantize = autoQuantizeToggle.getToggleState();
    };

    quantizeNowButton.setTooltip ("Snap every current hit's timing to the grid above, once.");
    // Snaps once with the options as they stand; nothing here changes them.
    quantizeNowButton.onClick = [this] { processor.quantizeAllHits(); };
}

void LoopPanel::addChildren()
{
    for (auto* c : std::initializer_list<juce::Component*> {
             &waveform, &loadLoopButton, &loadStemsButton, &addReferenceButton, &reanalyseButton, &playButton,
             &syncToggle, &sensitivityLabel, &sensitivitySlider, &separateToggle, &tempoReadout, &bpmLabel,
             &bpmSlider, &statusLabel, &progressBar, &quantizeLabel, &gridBox, &strengthLabel, &strengthSlider,
             &swingToggle, &swingAmountSlider, &autoQuantizeToggle, &quantizeNowButton })
        addAndMakeVisible (*c);

    progressBar.setVisible (false); // shown only while an analysis runs
}

//==============================================================================
void LoopPanel::paint (juce::Graphics& g)
{
    plate.draw (g, getLocalBounds(), [] (juce::Graphics& ig, juce::Rectangle<float> area)
    {
        SkeuoPanel::paintPanel (ig, area, 5.0f, Theme::panelLight, 0.7f, 1.6f);
        // The first row of buttons lies over the title strip: only the code and the rule stay in
        // sight, and a title would only peek out between the buttons as stray letters.
        SkeuoPanel::paintSectionTitle (ig, area.toNearestInt(), {}, "ZT-01");
    });
}

void LoopPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    // Rows are cut to the height that is left, so a short panel ends in empty rows rather than
    // negative ones.
    const auto takeRow = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    // Widths in pixels, left to right; the nullptr entries place no component.
    RowLayout::placeFromLeft (takeRow (24), { { &loadLoopButton, 80 },
                                              { nullptr, 4 },
                                              { &loadStemsButton, 86 },
                                              { nullptr, 4 },
                                              { &addReferenceButton, 100 },
                                              { nullptr, 4 },
                                              { &reanalyseButton, 90 },
                                              { nullptr, 10 },
                                              { &playButton, 76 },
                                              { nullptr, 4 },
                                              { &syncToggle, 58 },
                                              { nullptr, 14 },
                                              { &separateToggle, 78 },
                                              { nullptr, 14 },
                                              { &sensitivityLabel, 84 },
                                              { &sensitivitySlider, 220 } });
    takeRow (3);

    RowLayout::placeFromLeft (takeRow (22), { { &quantizeLabel, 62 },
                                              { &gridBox, 64 },
                                              { nullptr, 8 },
                                              { &strengthLabel, 56 },
                                              { &strengthSlider, 90 },
                                              { nullptr, 10 },
                                              { &swingToggle, 58 },
                                              { &swingAmountSlider, 90 },
                                              { nullptr, 10 },
                                              { &autoQuantizeToggle, 70 },
                                              { nullptr, 10 },
                                              { &quantizeNowButton, 104 } });
    takeRow (3);

    // The status label takes the area placeFromLeft hands back after placing the tempo, BPM and
    // progress controls.
    const auto statusArea = RowLayout::placeFromLeft (takeRow (18), { { &tempoReadout, 150 },
                                                                      { nullptr, 10 },
                                                                      { &bpmLabel, 60 },
                                                                      { &bpmSlider, 160 },
                                                                      { nullptr, 8 },
                                                                      { &progressBar, 120 } });
    statusLabel.setBounds (statusArea);
    takeRow (3);

    // The waveform gets all the height that is left.
    waveform.setBounds (area);
}

//==============================================================================
void LoopPanel::timerCallback() { refreshFromProcessor(); }

void LoopPanel::refreshFromProcessor()
{
    // Everything below reads processor state under stateLock; currentStatus takes statusLock
    // inside it, so the order is stateLock, then statusLock.
    const juce::ScopedLock lock (processor.stateLock);
    const auto& text = processor.playing.load() ? stopText : playText;
    if (playButton.getButtonText() != text)
        playButton.setButtonText (text);

    const bool analysing = processor.analysing.load();
    if (progressBar.isVisible() != analysing)
        progressBar.setVisible (analysing);
    progressValue = (double) processor.progress.load();

    const auto warning = currentWarning();
    const auto status = currentStatus (warning);
    // The label is reset only when its text or the length of its leading warning changed, and only
    // then echoed, so each new text is printed once.
    if (status != statusLabel.getText() || warning.length() != statusLabel.getWarningLength())
    {
        statusLabel.setText (status, warning.length());
        echoStatus (status);
    }

    // A result waiting to be taken over counts as analysing, so the readout says "Analyzing..."
    // until the loop has a tempo.
    tempoReadout.setText (tempoText (processor.analysisResult, analysing || processor.resultReady.load()),
                          juce::dontSendNotification);

    // The processor's bpmHint is put back each tick unless the user holds the slider.
    if (! isHeld (bpmSlider))
        bpmSlider.setValue (processor.analysisSettings.bpmHint, juce::dontSendNotification);

    // The quantize controls follow the export options each tick, wherever they were changed.
    refreshQuantizeUiFromOptions();
}

juce::String LoopPanel::currentWarning() const
{
    // The session notice comes first, then the play notice; empty ones drop out, so one notice
    // shows alone and two read "A  |  B".
    juce::StringArray warnings { processor.sessionNotice, playNotice };
    warnings.removeEmptyStrings (false);
    return warnings.joinIntoString (statusSeparator);
}

juce::String LoopPanel::currentStatus (const juce::String& warning)
{
    juce::String work;

    // While analysing, the progress text comes from statusText under statusLock; otherwise the
    // result's summary is shown.
    if (processor.analysing.load())
    {
        const juce::ScopedLock lock (processor.statusLock);
        work = processor.statusText;
    }
    else
    {
        work = processor.analysisResult.summary;
    }

    // What keeps the user's work from being saved or heard leads: a long line is cut at its end.
    juce::StringArray parts { warning, work, processor.statusNotes(), loadNotice };
    // Empty parts drop out, so no separator stands alone; with nothing to say the line is empty.
    parts.removeEmptyStrings (false);
    return parts.joinIntoString (statusSeparator);
}

void LoopPanel::refreshQuantizeUiFromOptions()
{
    const juce::ScopedLock lock (processor.stateLock);
    const auto& options = processor.exportOptions;

    // Selects the item whose division matches; a division not in kDivisions leaves the box as it
    // was.
    for (int index = 0; index < (int) std::size (kDivisions); ++index)
        if (kDivisions[index] == options.division && gridBox.getSelectedItemIndex() != index)
            gridBox.setSelectedItemIndex (index, juce::dontSendNotification);

    if (! isHeld (strengthSlider))
        strengthSlider.setValue (options.strength, juce::dontSendNotification);

    // Toggles have no hold state to respect, so they are set every tick.
    swingToggle.setToggleState (options.swing, juce::dontSendNotification);

    if (! isHeld (swingAmountSlider))
        swingAmountSlider.setValue (options.swingAmount, juce::dontSendNotification);

    autoQuantizeToggle.setToggleState (processor.autoQuantize, juce::dontSendNotification);
}

juce::String LoopPanel::bpmText (double value) const
{
    // 0 or below reads AUTO, matching the slider's 0 for auto-detection; other values show one
    // decimal, 97.5 as "97.5".
    return value <= 0.0 ? juce::String ("AUTO") : juce::String (value, 1);
}

//==============================================================================
void LoopPanel::togglePlay()
{
    if (processor.playing.load())
    {
        // Stopping only clears the flag; the button text changes at once rather than on the next
        // tick.
        processor.playing = false;
        playButton.setButtonText (playText);
    }
    else if (processor.hasAudioOutput != nullptr && ! processor.hasAudioOutput())
    {
        // Nothing would be heard and the playhead would not move: say why, and stay on PLAY.
        playNotice = noOutputText;
        // Refreshes now, so the notice shows without waiting for the timer.
        refreshFromProcessor();
    }
    else
    {
        // A start clears an earlier no-output notice.
        playNotice.clear();
        processor.restartRequested = true; // the preview starts from the loop's beginning
        processor.playing = true;
        playButton.setButtonText (stopText);
    }
}

void LoopPanel::reanalyseIfLoaded()
{
    bool loaded = false;
    {
        const juce::ScopedLock lock (processor.stateLock);
        const auto& input = processor.analysisInput;
        // Loaded means a mixed loop with samples or at least one stem.
        loaded = input.mix.getNumSamples() > 0 || ! input.stems.empty();
    }
    if (loaded)
        processor.startAnalysisThread(); // stops a running analysis: never under the state lock
}

//==============================================================================
void LoopPanel::launchChooser (const juce::String& title, int flags, std::function<void (const juce::FileChooser&)> use)
{
    // When mayOpen refuses, nothing opens and the click is dropped.
    if (! FileChooserRoom::mayOpen (processor))
        return;

    // Kept in a member because launchAsync needs the chooser alive until its callback has run; a
    // new launch replaces the previous one.
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), AudioFileSelection::chooserPattern(), true);

    // The callback may come after the panel is gone; the SafePointer then reads null and the
    // result is ignored.
    const juce::Component::SafePointer<LoopPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | flags,
                          [safe, use = std::move (use)] (const juce::FileChooser& fc) {
                              if (safe != nullptr)
                                  use (fc);
                          });
}

void LoopPanel::pickLoop()
{
    launchChooser ("Load a percussion loop...", juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::FileChooser& fc) {
                       // A cancelled chooser gives the empty file.
                       if (fc.getResult() != juce::File())
                           loadLoopFile (fc.getResult());
                   });
}

void LoopPanel::pickStems()
{
    launchChooser ("Load stem files (one per instrument)...",
                   juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems,
                   [this] (const juce::FileChooser& fc) {
                       if (! fc.getResults().isEmpty())
                           loadStemFiles (AudioFileSelection::toFiles (fc.getResults()));
                   });
}

void LoopPanel::pickReference()
{
    launchChooser ("Add a reference one-shot...", juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::FileChooser& fc) {
                       if (fc.getResult() != juce::File())
                           referenceFileChosen (fc.getResult());
                   });
}

void LoopPanel::referenceFileChosen (const juce::File& file)
{
    // Checked before the lane menu opens, so an unusable file is never asked for a lane.
    const auto selection = AudioFileSelection::select ({ file }, 1);
    loadNotice = AudioFileSelection::describeLeftOut (selection, 1, "references");
    if (selection.files.empty())
        return;

    // Held across the asynchronous menu, whose callback reads it when the menu closes.
    pendingReferenceFile = file;
    showReferenceLaneMenu();
}

void LoopPanel::showReferenceLaneMenu()
{
    juce::PopupMenu menu;
    for (int lane = 0; lane < kNumInst; ++lane)
        menu.addItem (lane + 1, juce::String::fromUTF8 (kTable[(size_t) lane].name));
    // A menu opens in a window of its own, outside the editor: it takes no look and feel from there.
    menu.setLookAndFeel (&getLookAndFeel());

    const juce::Component::SafePointer<LoopPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int result) {
        if (safe != nullptr)
            safe->addReference (safe->pendingReferenceFile, result);
    });
}

void LoopPanel::loadLoopFile (const juce::File& file)
{
    const auto selection = AudioFileSelection::select ({ file }, 1);
    // What the selection leaves out is reported on the status line through loadNotice, even when
    // nothing is loaded.
    loadNotice = AudioFileSelection::describeLeftOut (selection, 1, "loops");

    if (! selection.files.empty())
        processor.loadLoopAndAnalyse (selection.files.front());
}

void LoopPanel::loadStemFiles (const std::vector<juce::File>& files)
{
    if (files.empty())
        return;

    // Only readable regular files reach the decoder, and a bounded number of them: every stem is
    // decoded on this thread and held in memory for the analysis.
    const auto selection = AudioFileSelection::select (files, kMaxStems);
    // At most kMaxStems files go on to the processor.
    loadNotice = AudioFileSelection::describeLeftOut (selection, kMaxStems, "stems");

    if (! selection.files.empty())
        processor.loadStemsAndAnalyse (selection.files, laneHintsFromNames (selection.files));
}

void LoopPanel::addReference (const juce::File& file, int menuResult)
{
    // 0 or below means the menu was dismissed.
    if (menuResult <= 0)
        return;

    // The file is checked again, since it may have changed while the menu was open.
    const auto selection = AudioFileSelection::select ({ file }, 1);
    loadNotice = AudioFileSelection::describeLeftOut (selection, 1, "references");
    if (selection.files.empty())
        return;

    try
    {
        // Decoding happens before the lock is taken; only the push onto the reference list is
        // under it.
        const auto decoded = Engine::decodeSampleFile (file);
        if (decoded.data == nullptr)
        {
            // A failed decode leaves its error on the status line and the references unchanged.
            loadNotice = file.getFileName() + ": " + decoded.error;
            return;
        }

        Analysis::Reference reference;
        reference.buffer = decoded.data->buffer;
        reference.sampleRate = decoded.data->sampleRate;
        // The menu id goes back to a lane, capped at other: item id 3, for example, gives lane 2.
        reference.inst = (Inst) juce::jmin (menuResult - 1, (int) other);

        const juce::ScopedLock lock (processor.stateLock);
        processor.analysisInput.references.push_back (std::move (reference));
    }
    catch (const std::bad_alloc&)
    {
        processor.reportOutOfMemory (file); // the references stay as they were
        return;
    }

    // Only a reference actually added triggers reanalysis.
    reanalyseIfLoaded();
}

//==============================================================================
bool LoopPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One audio-looking name is enough to accept the drag; the drop then filters the files itself.
    return AudioFileSelection::anyHasAudioExtension (files);
}

void LoopPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    // Marks the waveform as a drop target until the drag leaves or drops.
    waveform.dragHover = true;
    waveform.repaint();
}

void LoopPanel::fileDragExit (const juce::StringArray&)
{
    waveform.dragHover = false;
    waveform.repaint();
}

void LoopPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // The hover mark is cleared first; an empty list then loads nothing.
    waveform.dragHover = false;
    waveform.repaint();

    // One file is a mixed loop, whatever its name; several are stems.
    if (files.size() == 1)
        loadLoopFile (AudioFileSelection::toFiles (files).front());
    else if (files.size() > 1)
        loadStemFiles (AudioFileSelection::toFiles (files));
}
