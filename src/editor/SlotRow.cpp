/*
 * Builds one mixer row for a lane: labels, a mode box, three horizontal sliders, mute, solo and
 * roll toggles, and a synth button. Mode, gain, pan, velocity sensitivity, mute and solo are bound
 * to the lane's parameters through attachments. The roll toggle writes processor.laneVisible under
 * stateLock, and refreshFromProcessor reads it back under the same lock together with the bank's
 * sample count. Dropped audio files are decoded into a sample bank, which is published to the
 * lane's source before the mode box is switched to Sample. resized lays the controls out left to
 * right and gives whatever width is left to the info label.
 */
#include "editor/SlotRow.h"

#include "editor/AudioFileSelection.h"
#include "editor/RowLayout.h"
#include "look/AppFonts.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"
#include "plugin/ParamIDs.h"
#include "sound/SampleBank.h"

SlotRow::SlotRow (TolvoAudioProcessor& p, Inst lane)
    : processor (p), inst (lane)
{
    // The name is built once and reused for the label and every tooltip.
    const auto name = laneName();

    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setFont (AppFonts::heading (13.0f));
    nameLabel.setColour (juce::Label::textColourId, laneColour());
    addAndMakeVisible (nameLabel);

    // The order of these items matters: filesDropped selects index 0 to switch the lane to Sample.
    modeBox.addItem ("Sample", 1);
    modeBox.addItem ("Synth", 2);
    modeBox.addItem ("Hybrid", 3);
    modeBox.setTooltip ("Sample: plays loaded one-shots. Synth: the built-in drum synth. "
                        "Hybrid: synth transient under a sample body.");
    addAndMakeVisible (modeBox);

    // The numbers are the text-box widths in pixels, sized for each slider's readout.
    setUpSlider (gainSlider, 44, name + " output gain.");
    setUpSlider (panSlider, 40, name + " stereo pan.");
    setUpSlider (velSenseSlider, 34,
                 name + " velocity sensitivity: 100% plays each hit at its own detected/entered velocity (full "
                        "dynamics); lower values flatten that out, and 0% plays every hit at full velocity regardless.");

    muteButton.setClickingTogglesState (true);
    muteButton.setTooltip ("Mute " + name + ".");
    addAndMakeVisible (muteButton);

    soloButton.setClickingTogglesState (true);
    soloButton.setTooltip ("Solo " + name + " (mutes every other instrument while any slot is soloed).");
    addAndMakeVisible (soloButton);

    synthButton.setTooltip ("Open the full synth editor for this instrument.");
    synthButton.onClick = [this] {
        if (onOpenSynth)
            onOpenSynth (inst);
    };
    addAndMakeVisible (synthButton);

    rollButton.setClickingTogglesState (true); // its state comes from refreshFromProcessor below
    rollButton.setColour (juce::ToggleButton::tickColourId, laneColour());
    rollButton.setTooltip ("Show/hide " + name + "'s lane in the piano roll. Hiding lanes you don't need gives the "
                           "ones you do more room to see.");
    // The visibility flag is written under stateLock, the lock refreshFromProcessor also holds
    // when it reads the flag back.
    rollButton.onClick = [this] {
        const juce::ScopedLock lock (processor.stateLock);
        processor.laneVisible[(size_t) inst] = rollButton.getToggleState();
    };
    addAndMakeVisible (rollButton);

    infoLabel.setFont (AppFonts::ui (10.5f));
    infoLabel.setColour (juce::Label::textColourId, Theme::textDim);
    infoLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (infoLabel);

    // Attachments first take their values from the parameters; the refresh then fills in the roll
    // toggle and the info text, which no parameter covers.
    attach();
    refreshFromProcessor();
}

SlotRow::~SlotRow() = default;

void SlotRow::setUpSlider (juce::Slider& slider, int textBoxWidth, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 16);
    slider.setScrollWheelEnabled (false); // the rack scrolls; the wheel must not move a parameter
    slider.setTooltip (tooltip);
    addAndMakeVisible (slider);
}

namespace
{
// Binds a control to the lane parameter `id`; a parameter the tree does not know leaves it unbound.
template <typename Attachment, typename Control>
std::unique_ptr<Attachment> attachIfKnown (juce::AudioProcessorValueTreeState& apvts, const juce::String& id,
                                           Control& control)
{
    // With a null attachment the control still shows and moves, but it changes no parameter.
    return apvts.getParameter (id) != nullptr ? std::make_unique<Attachment> (apvts, id, control) : nullptr;
}
} // namespace

void SlotRow::attach()
{
    auto& apvts = processor.apvts;
    // Builds each lane parameter id from this lane and a suffix.
    const auto id = [this] (const char* suffix) { return ParamIDs::slotId (inst, suffix); };

    modeAttachment = attachIfKnown<ComboBoxAttachment> (apvts, id (ParamIDs::mode), modeBox);
    gainAttachment = attachIfKnown<SliderAttachment> (apvts, id (ParamIDs::gain), gainSlider);
    panAttachment = attachIfKnown<SliderAttachment> (apvts, id (ParamIDs::pan), panSlider);
    velSenseAttachment = attachIfKnown<SliderAttachment> (apvts, id (ParamIDs::velSense), velSenseSlider);
    muteAttachment = attachIfKnown<ButtonAttachment> (apvts, id (ParamIDs::mute), muteButton);
    soloAttachment = attachIfKnown<ButtonAttachment> (apvts, id (ParamIDs::solo), soloButton);
}

// kTable is indexed by lane; the rack creates rows only for lanes 0 to kNumInst - 1.
juce::Colour SlotRow::laneColour() const { return juce::Colour (kTable[(size_t) inst].colour); }
juce::String SlotRow::laneName() const { return juce::String::fromUTF8 (kTable[(size_t) inst].name); }

int SlotRow::bankSampleCount() const
{
    // A lane without a bank gives null and a count of 0. Otherwise the samples of all zones are
    // summed: zones holding 1 and 3 samples give 4.
    const auto bank = Engine::snapshotBank (processor.engine.sources[(size_t) inst]);
    int count = 0;

    if (bank != nullptr)
        for (const auto& zone : bank->zones)
            count += (int) zone.samples.size();

    return count;
}

juce::String SlotRow::infoText (int samples, int leftOut)
{
    // samples 1, leftOut 0 gives "1 sample"; samples 3, leftOut 1 gives "3 samples,
    // velocity-layered; 1 left out"; samples 0, leftOut 2 gives just "2 left out".
    const juce::String count = samples == 1 ? juce::String ("1 sample")
                             : samples > 1  ? juce::String (samples) + " samples, velocity-layered"
                                            : juce::String();
    if (leftOut <= 0)
        return count;

    const auto note = juce::String (leftOut) + " left out";
    return count.isEmpty() ? note : count + "; " + note;
}

void SlotRow::refreshFromProcessor()
{
    // The lock is held across the bank count as well, so both controls reflect the same moment.
    const juce::ScopedLock lock (processor.stateLock);
    rollButton.setToggleState (processor.laneVisible[(size_t) inst], juce::dontSendNotification);
    infoLabel.setText (infoText (bankSampleCount(), lastDropLeftOut), juce::dontSendNotification);
}

//==============================================================================
void SlotRow::resized()
{
    // The fixed widths add up to 652 px inside a 10 px inset on each side. A row narrower than 672
    // px cuts the later slots short and leaves the info label empty.
    const auto rest = RowLayout::placeFromLeft (getLocalBounds().reduced (10, 3),
                                                { { nullptr, 8 }, // the lane stripe
                                                  { &nameLabel, 108 },
                                                  { &modeBox, 86 },
                                                  { nullptr, 6 },
                                                  { &muteButton, 22 },
                                                  { nullptr, 2 },
                                                  { &soloButton, 22 },
                                                  { nullptr, 6 },
                                                  { &rollButton, 40 },
                                                  { nullptr, 8 },
                                                  { &gainSlider, 108 },
                                                  { nullptr, 6 },
                                                  { &panSlider, 86 },
                                                  { nullptr, 6 },
                                                  { &velSenseSlider, 66 },
                                                  { nullptr, 8 },
                                                  { &synthButton, 56 },
                                                  { nullptr, 8 } });
    infoLabel.setBounds (rest);
}

void SlotRow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The plate is inset by one pixel so the drag outline below fits inside the row.
    SkeuoPanel::paintFillerPlate (g, getLocalBounds().toFloat().reduced (1.0f), 4.0f);

    if (dragOver)
    {
        g.setColour (Theme::accent.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 2.0f);
    }

    g.setColour (laneColour().withAlpha ((juce::uint8) 0xD9));
    // A 4 px lane-colour stripe on the left, inset 4 px from the top and bottom.
    g.fillRoundedRectangle (2.0f, 4.0f, 4.0f, h - 8.0f, 2.0f);
}

//==============================================================================
bool SlotRow::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One audio-looking name is enough to accept the drag; selection below filters the rest.
    return AudioFileSelection::anyHasAudioExtension (files);
}

void SlotRow::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void SlotRow::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void SlotRow::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;

    // Only readable regular files reach the decoder, and no more than the bank can use: a pipe
    // would block the message thread and a folder's worth of audio would exhaust it.
    std::shared_ptr<const Engine::SampleBank> bank;
    juce::File current;
    try
    {
        // Selection keeps at most kMaxLayers files, so extra files are never decoded.
        const auto selection = AudioFileSelection::select (AudioFileSelection::toFiles (files), kMaxLayers);
        std::vector<std::shared_ptr<const Engine::SampleData>> samples;
        for (const auto& file : selection.files)
        {
            // The file is recorded before decoding so that an out-of-memory report can name the
            // file that failed.
            current = file;
            auto decoded = Engine::decodeSampleFile (file);
            if (decoded.error == Engine::kOutOfMemory)
                throw std::bad_alloc(); // the drop is taken whole or not at all
            samples.push_back (std::move (decoded.data)); // a file that gives nothing is left out
        }
        // The bank may come back null (for example when no file decoded); that case is handled
        // below.
        bank = Engine::makeDroppedBank (samples);
    }
    catch (const std::bad_alloc&)
    {
        processor.reportOutOfMemory (current); // the lane keeps its samples
        return;
    }

    const int layers = bank != nullptr ? (int) bank->zones.size() : 0;
    // This counts every dropped name that did not become a layer, including those selection
    // skipped: 20 files giving a bank of 14 zones leave 6 out.
    lastDropLeftOut = files.size() - layers;

    if (bank != nullptr)
    {
        // The new bank replaces the lane's bank only when there is one; a drop that yields nothing
        // leaves the current samples in place.
        Engine::publishBank (processor.engine.sources[(size_t) inst], bank);
        modeBox.setSelectedItemIndex (0, juce::sendNotificationSync); // the attachment makes the lane play samples
    }

    // The refresh shows the new count and left-out note, and the repaint removes the drag outline
    // cleared at the top.
    refreshFromProcessor();
    repaint();
}
