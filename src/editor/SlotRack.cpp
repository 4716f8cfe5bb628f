/*
 * Builds the rack's header (the SHOW ALL toggle and a count of hidden lanes) and a scrolling list
 * with one SlotRow per lane, then keeps the list in step with the processor. A 125 ms timer calls
 * refreshFromProcessor. That call re-lays the rows only when the processor's lane mask or the
 * toggle differs from what the last layoutRows recorded, then has every row refresh itself.
 * layoutRows stacks the shown rows at a fixed pitch and sizes the scrolled content to fit them.
 */
#include "editor/SlotRack.h"

#include "look/AppFonts.h"
#include "look/Theme.h"

namespace
{
constexpr int kTitleHeight = 22;   // the panel title the main editor paints
constexpr int kHeaderHeight = 18;
// The pitch is two pixels more than the row height, which leaves a gap between neighbouring rows.
constexpr int kRowPitch = 30;
constexpr int kRowHeight = 28;
} // namespace

SlotRack::SlotRack (TolvoAudioProcessor& p)
    : processor (p)
{
    showAllButton.setClickingTogglesState (true);
    showAllButton.setTooltip ("Show every instrument, including ones this loop doesn't use - the mixer otherwise "
                              "trims itself down to just what's active after each analysis (see each row's own ROLL "
                              "toggle).");
    showAllButton.onClick = [this] { layoutRows(); };
    addAndMakeVisible (showAllButton);

    hiddenLabel.setFont (AppFonts::ui (10.5f));
    hiddenLabel.setColour (juce::Label::textColourId, Theme::textDim);
    hiddenLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (hiddenLabel);

    // False means the viewport does not delete `content`, which is a member; the destructor
    // detaches it again before members are destroyed.
    viewport.setViewedComponent (&content, false);
    // Only the vertical bar is shown, because rows are sized to the viewport width minus the bar's
    // thickness.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    for (int lane = 0; lane < kNumInst; ++lane)
    {
        auto row = std::make_unique<SlotRow> (processor, (Inst) lane);
        // The rack's own callback is looked up at click time, so the editor may set it after
        // construction.
        row->onOpenSynth = [this] (Inst inst) {
            if (onOpenSynth)
                onOpenSynth (inst);
        };
        content.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }

    // 125 ms is eight refreshes per second.
    startTimer (125);
    layoutRows();
}

SlotRack::~SlotRack()
{
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

void SlotRack::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (kTitleHeight, area.getHeight()));

    auto header = area.removeFromTop (juce::jmin (kHeaderHeight, area.getHeight()));
    showAllButton.setBounds (header.removeFromLeft (juce::jmin (84, header.getWidth())));
    hiddenLabel.setBounds (header);

    area.removeFromTop (juce::jmin (2, area.getHeight()));
    viewport.setBounds (area);

    layoutRows();
}

void SlotRack::layoutRows()
{
    // These recorded values are what refreshFromProcessor compares against to decide whether a
    // re-layout is needed.
    lastShowAll = showAllButton.getToggleState();
    lastLaneMask = processor.laneVisibleMask();

    std::vector<SlotRow*> shown;
    for (auto& row : rows)
        if (lastShowAll || (lastLaneMask & (1u << (int) row->inst)) != 0)
            shown.push_back (row.get());

    const int rowWidth = juce::jmax (1, viewport.getWidth() - viewport.getScrollBarThickness());
    // The content is at least one pitch tall even when no lane is shown; three shown rows make it
    // 90 px.
    content.setSize (rowWidth, juce::jmax (1, (int) shown.size()) * kRowPitch);

    // Every row is hidden first, so a lane that left the mask disappears; the shown ones are then
    // stacked in lane order.
    for (auto& row : rows)
        row->setVisible (false);

    for (size_t i = 0; i < shown.size(); ++i)
    {
        shown[i]->setBounds (0, kRowPitch * (int) i, rowWidth, kRowHeight);
        shown[i]->setVisible (true);
    }

    const int hidden = kNumInst - (int) shown.size();
    // The label is empty when nothing is hidden.
    hiddenLabel.setText (hidden > 0 ? juce::String (hidden) + " hidden" : juce::String(), juce::dontSendNotification);
}

void SlotRack::refreshFromProcessor()
{
    if (processor.laneVisibleMask() != lastLaneMask || showAllButton.getToggleState() != lastShowAll)
        layoutRows();

    for (auto& row : rows)
        row->refreshFromProcessor();
}

void SlotRack::timerCallback() { refreshFromProcessor(); }
