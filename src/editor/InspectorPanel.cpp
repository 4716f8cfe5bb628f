/*
 * Shows the processor's one selected hit and turns the panel's controls into edits of it. Every
 * read of the hit goes through findSelectedHit under the processor's stateLock, and describe turns
 * the hit into a Shown value that refreshFromHit puts on the labels and controls. A 66 ms timer
 * runs followSelectedHit, which compares a fresh Shown with the last one and refreshes only on a
 * difference, or drops a selection whose hit has gone. The control callbacks write through the
 * processor and then call refreshFromHit, so the panel shows the stored value rather than the
 * control's own.
 */
#include "editor/InspectorPanel.h"

#include "analysis/Dsp.h"
#include "editor/HitLanes.h"
#include "editor/TitledPlate.h"
#include "look/AppFonts.h"
#include "look/Theme.h"
#include "sound/SynthFitter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kTimerMs = 66;
constexpr int64_t kLeadSamples = 88;        // the window starts 2 ms before the hit
constexpr int64_t kWindowSamples = 35280;   // 0.8 s
// Shorter windows never reach the fitter: fitSynthToHit returns without touching the patch.
constexpr int64_t kMinWindowSamples = 256;

// Nearest integer, halves away from zero; a damaged (non-finite) value reads 0.
int roundHalfAway (double x) noexcept
{
    // std::round already rounds halves away from zero; the clamp keeps the cast to int in range.
    // Example: a confidence of 0.875 gives 87.5, shown as 88%, and 0.874 gives 87.
    return std::isfinite (x) ? (int) std::clamp (std::round (x), -1.0e9, 1.0e9) : 0;
}

// Clamped so that any lane value, even one outside the table, names a table entry instead of
// reading past it.
const char* displayName (int lane) { return kTable[(size_t) std::clamp (lane, 0, kNumInst - 1)].name; }

// The part of the analysed audio FIT SYNTH measures for a hit at `seconds`: [from, to), computed
// in 64 bits from a clamped start so that no hit time (far past the audio, huge, not finite) can
// overflow it. Empty or inverted when the hit lies past the audio.
struct Window
{
    int64_t from = 0, to = 0;
    int64_t size() const noexcept { return to - from; }
};

Window hitWindow (double seconds, size_t audioLength)
{
    const auto length = (int64_t) audioLength;
    // The hit's sample index at the analysis rate, kept as a double so a huge or non-finite time
    // needs no integer conversion yet.
    const double start = std::round (seconds * Dsp::kAnalysisRate);
    // Written as a negated <= so that NaN, for which every comparison is false, also takes the
    // empty window.
    if (! (start <= (double) (length + kLeadSamples)))   // past the audio, or NaN
        return {};

    // A hit in the first kLeadSamples is moved forward, so the window never starts before sample
    // 0. With an audio length of 50000: a start of 1000 gives [912, 36192), a start of 30 gives
    // [0, 35280), and 50050 gives [49962, 50000), only 38 samples.
    const int64_t s = std::max ((int64_t) std::max (start, 0.0), kLeadSamples);
    return { s - kLeadSamples, std::min (s - kLeadSamples + kWindowSamples, length) };
}

void setUpLine (juce::Label& label, const juce::Font& font, juce::Colour colour)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

//==============================================================================================
bool InspectorPanel::Shown::operator== (const Shown& o) const
{
    return found == o.found && status == o.status && time == o.time && confidence == o.confidence
           && suggestion == o.suggestion && laneId == o.laneId && velocity == o.velocity;
}

InspectorPanel::InspectorPanel (TolvoAudioProcessor& p)
    : processor (p)
{
    const auto dimText = Theme::text.withAlpha ((juce::uint8) 0xE6);
    for (auto* label : { &timeLabel, &confidenceLabel, &suggestionLabel })
        setUpLine (*label, AppFonts::ui (12.5f), dimText);
    setUpLine (statusLabel, AppFonts::heading (12.5f), Theme::accent);

    velocitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    velocitySlider.setRange (0.0, 127.0, 1.0);
    // Wide enough for the longest value, "127 / 127", in the text box's font.
    velocitySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 16);
    velocitySlider.setTextValueSuffix (" / 127");
    velocitySlider.setTooltip ("This hit's velocity - drag to correct it by hand (affects Resynth-mode playback and "
                               "MIDI export). See each mixer row's own VEL SENSE knob to change how much velocity "
                               "affects level/timbre overall.");
    velocitySlider.onValueChange = [this] { editVelocity(); };

    for (int lane = 0; lane < kNumInst; ++lane)
        laneBox.addItem (kTable[(size_t) lane].name, lane + 1);
    laneBox.setTooltip ("Reassign this hit to a different instrument (teaches the classifier too).");
    laneBox.onChange = [this] { reassignLane(); };

    deleteButton.setButtonText ("DELETE");
    deleteButton.setTooltip ("Remove the selected hit entirely.");
    deleteButton.onClick = [this] { deleteSelectedHit(); };

    fitButton.setButtonText ("FIT SYNTH TO THIS HIT");
    fitButton.setTooltip ("Estimates pitch/decay/tone-noise balance from this hit and applies it to the assigned "
                          "instrument's synth patch.");
    fitButton.onClick = [this] { fitSynthToHit(); };

    for (auto* c : std::initializer_list<juce::Component*> { &timeLabel, &confidenceLabel, &suggestionLabel,
                                                            &statusLabel, &velocitySlider, &laneBox, &deleteButton,
                                                            &fitButton })
        addAndMakeVisible (c);

    startTimer (kTimerMs);
    refreshFromHit();
}

InspectorPanel::~InspectorPanel()
{
    stopTimer();
}

Analysis::Hit* InspectorPanel::findSelectedHit()
{
    // A linear search by id. The pointer points into the processor's hit vector, so each caller
    // holds stateLock for as long as it uses it.
    if (selectedHitId == -1)
        return nullptr;
    auto& hits = processor.analysisResult.hits;
    const auto it = std::find_if (hits.begin(), hits.end(), [this] (const Analysis::Hit& h) { return h.id == selectedHitId; });
    return it != hits.end() ? &*it : nullptr;
}

InspectorPanel::Shown InspectorPanel::describe (const Analysis::Hit* hit) const
{
    Shown s;
    if (hit == nullptr)
    {
        s.status = "NO HIT SELECTED";
        return s;
    }

    s.found = true;
    s.status = hit->flagged ? "FLAGGED - LOW CONFIDENCE" : hit->user ? "USER-ASSIGNED" : "ASSIGNED";
    s.time = "Time: " + juce::String (hit->time, 3) + " s";
    s.confidence = "Confidence: " + juce::String (roundHalfAway (hit->confidence * 100.0)) + "%";
    // A hit assigned to other always reads as matching, whatever the classifier suggested.
    s.suggestion = hit->inst != other && hit->suggestion != hit->inst
                       ? "Classifier suggested: " + juce::String (displayName (hit->suggestion))
                       : juce::String ("Suggestion matches assignment");
    s.laneId = HitLanes::shownLane (*hit) + 1;
    // Example: a velocity of 0.5 gives 63.5, shown as 64.
    s.velocity = roundHalfAway (hit->velocity * 127.0);
    return s;
}

void InspectorPanel::refreshFromHit()
{
    // The processor's CriticalSection is re-entrant, so followSelectedHit, which already holds it,
    // may call this.
    const juce::ScopedLock lock (processor.stateLock);
    const auto* hit = findSelectedHit();
    shown = describe (hit);

    for (auto* c : std::initializer_list<juce::Component*> { &laneBox, &deleteButton, &fitButton, &velocitySlider })
        c->setEnabled (shown.found);

    statusLabel.setText (shown.status, juce::dontSendNotification);
    timeLabel.setText (shown.time, juce::dontSendNotification);
    confidenceLabel.setText (shown.confidence, juce::dontSendNotification);
    suggestionLabel.setText (shown.suggestion, juce::dontSendNotification);

    // While updating is set, editVelocity and reassignLane ignore the control changes made here.
    updating = true;
    laneBox.setSelectedId (shown.laneId, juce::dontSendNotification);
    // While the user holds the slider the stored value is not pushed back, so the timer cannot
    // fight the drag; with no hit it is reset to 0.
    if (! shown.found || ! velocitySlider.isMouseButtonDown())
        velocitySlider.setValue (shown.velocity, juce::dontSendNotification);
    updating = false;

    repaint();
}

void InspectorPanel::followSelectedHit()
{
    const juce::ScopedLock lock (processor.stateLock);
    const auto* hit = findSelectedHit();
    if (selectedHitId != -1 && hit == nullptr)
    {
        selectedHitId = -1;
        refreshFromHit();
    }
    else if (describe (hit) != shown)
    {
        refreshFromHit();
    }
}

void InspectorPanel::timerCallback()
{
    followSelectedHit();
}

//==============================================================================================
void InspectorPanel::editVelocity()
{
    if (updating || selectedHitId == -1)
        return;
    processor.setHitVelocity (selectedHitId, (float) (velocitySlider.getValue() / 127.0)); // none if the hit is gone
    refreshFromHit();
}

void InspectorPanel::reassignLane()
{
    if (updating || selectedHitId == -1)
        return;
    // The item id goes back to a lane index; a missing selection (id 0) is clamped to lane 0.
    const auto lane = (Inst) std::clamp (laneBox.getSelectedId() - 1, 0, kNumInst - 1);
    {
        const juce::ScopedLock lock (processor.stateLock);
        auto* hit = findSelectedHit();
        if (hit == nullptr)
            return;
        // What assignLane returns is kept in processor.learned, the examples the classifier is
        // taught from.
        processor.learned.push_back (Analysis::assignLane (*hit, lane));
        // Makes the lane the hit now shows in visible, so the reassigned hit stays in view.
        HitLanes::showLane (processor.laneVisible, HitLanes::shownLane (*hit));
        processor.markHitsEdited();
        processor.refreshPreviewHits();
    }
    processor.notifyListeners();
    refreshFromHit();
}

void InspectorPanel::deleteSelectedHit()
{
    if (selectedHitId == -1)
        return;
    processor.deleteHitsWithId (selectedHitId);
    // Cleared whether or not a hit with that id was still there.
    selectedHitId = -1;
    refreshFromHit();
}

void InspectorPanel::fitSynthToHit()
{
    int lane = -1;
    std::vector<float> sound;
    {
        const juce::ScopedLock lock (processor.stateLock);
        const auto* hit = findSelectedHit();
        const auto& audio = processor.analysisResult.monoAudio;
        if (hit == nullptr || audio.empty())
            return;

        // A lane value no table holds (only a damaged state makes one) has no patch to fit.
        lane = HitLanes::shownLane (*hit);
        if (! HitLanes::isLane (lane))
            return;

        const auto window = hitWindow (hit->time, audio.size());
        if (window.size() < kMinWindowSamples)
            return;
        // Copies [from, from + size), inside the audio because hitWindow clamps to its length and
        // the size check rules out an empty or inverted window.
        sound.assign (audio.begin() + (std::ptrdiff_t) window.from, audio.begin() + (std::ptrdiff_t) (window.from + window.size()));
    }

    auto& livePatch = processor.engine.sources[(size_t) lane].patch;
    const auto fitted = SynthFitter::fitPatch (livePatch.snapshot(), sound.data(), (int) sound.size());
    livePatch.assign (fitted);

    if (onOpenSynth)
        onOpenSynth ((Inst) lane);
}

//==============================================================================================
void InspectorPanel::paint (juce::Graphics& g)
{
    paintTitledPlate (g, plate, *this, 5.0f, Theme::panelLight, 0.7f, 1.6f, "INSPECTOR", AppFonts::heading (12.0f),
                      { 14, 6, 200, 16 });
}

void InspectorPanel::resized()
{
    auto area = getLocalBounds().reduced (8, 4);
    // Each row is cut to the height that is left, so a short panel ends in empty rows rather than
    // negative ones.
    const auto row = [&area] (int height) { return area.removeFromTop (std::min (height, area.getHeight())); };

    row (18);
    statusLabel.setBounds (row (15));
    row (2);
    timeLabel.setBounds (row (13));
    velocitySlider.setBounds (row (18));
    confidenceLabel.setBounds (row (13));
    row (2);
    suggestionLabel.setBounds (row (13));
    row (3);
    laneBox.setBounds (row (20));
    row (3);

    auto buttons = row (20);
    const int w = buttons.getWidth();
    // DELETE takes half the width less 3, a 6-pixel gap follows and FIT takes the rest; at 200
    // pixels that is 97, 6 and 97.
    deleteButton.setBounds (buttons.removeFromLeft (std::max (0, std::min (w, w / 2 - 3))));
    buttons.removeFromLeft (std::min (6, buttons.getWidth()));
    fitButton.setBounds (buttons);
}
