/*
 * Builds one row per lane, each with the lane's name in its colour, a 0–127 slider and the text
 * noteLabel gives for the current note, all inside a content component that a viewport scrolls
 * vertically. Moving a slider stores the note straight into the processor's atomic note map and
 * relabels that row. A 100 ms timer reads the map back and redraws any row whose label or slider
 * no longer matches, skipping a slider under the mouse. showNote sets the slider without
 * notification, so redrawing a row never writes back to the map.
 */
#include "editor/NoteMapPanel.h"

#include "editor/TitledPlate.h"
#include "look/AppFonts.h"
#include "look/Theme.h"

#include <algorithm>

namespace
{
constexpr int kRowHeight = 26;
constexpr int kTimerMs = 100;
} // namespace

NoteMapPanel::NoteMapPanel (TolvoAudioProcessor& p)
    : processor (p)
{
    // false: the viewport must not delete `content`, which is a member of this panel.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    for (int lane = 0; lane < kNumInst; ++lane)
    {
        // Each row sits behind a unique_ptr so the raw pointer captured by its slider callback
        // stays valid while the vector grows.
        auto row = std::make_unique<Row>();
        row->inst = (Inst) lane;
        const auto& info = kTable[(size_t) lane];

        row->nameLabel.setText (info.name, juce::dontSendNotification);
        row->nameLabel.setFont (AppFonts::ui (12.5f));
        row->nameLabel.setColour (juce::Label::textColourId, juce::Colour (info.colour));

        auto& slider = row->noteSlider;
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setRange (0.0, 127.0, 1.0);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setScrollWheelEnabled (false); // scrolling the rows must not move a note
        slider.setTooltip ("MIDI note " + juce::String (info.name) + " exports as / responds to.");
        slider.onValueChange = [this, r = row.get()] { noteChanged (*r); };

        row->noteNameLabel.setFont (AppFonts::numeric (12.5f));
        row->noteNameLabel.setColour (juce::Label::textColourId, Theme::accent);
        row->noteNameLabel.setJustificationType (juce::Justification::centredRight);

        // Shows the stored note without notification, so building the panel never writes to the
        // note map.
        showNote (*row, processor.noteMap[lane].load());

        content.addAndMakeVisible (row->nameLabel);
        content.addAndMakeVisible (slider);
        content.addAndMakeVisible (row->noteNameLabel);
        rows.push_back (std::move (row));
    }

    startTimer (kTimerMs);
}

NoteMapPanel::~NoteMapPanel()
{
    // Stops the timer before the rows are destroyed, so no refresh reaches a half-destroyed panel.
    stopTimer();
}

void NoteMapPanel::showNote (Row& row, int note)
{
    row.noteSlider.setValue (note, juce::dontSendNotification);
    row.noteNameLabel.setText (noteLabel (note), juce::dontSendNotification);
}

void NoteMapPanel::noteChanged (Row& row)
{
    const int note = (int) row.noteSlider.getValue();
    processor.noteMap[row.inst].store (note);
    row.noteNameLabel.setText (noteLabel (note), juce::dontSendNotification);
}

void NoteMapPanel::refreshFromProcessor()
{
    for (auto& row : rows)
    {
        // Leaves a held slider alone, so the timer does not pull it back while the user drags it.
        if (row->noteSlider.isMouseButtonDown())
            continue;
        const int note = processor.noteMap[row->inst].load();
        // Checks both the label and the slider, so either one being out of date triggers a full
        // redraw of that row.
        if (row->noteNameLabel.getText() != noteLabel (note) || (int) row->noteSlider.getValue() != note)
            showNote (*row, note);
    }
}

void NoteMapPanel::timerCallback()
{
    refreshFromProcessor();
}

void NoteMapPanel::paint (juce::Graphics& g)
{
    paintTitledPlate (g, plate, *this, 5.0f, Theme::panelLight, 0.7f, 1.6f, "NOTE MAP", AppFonts::heading (12.0f),
                      { 12, 4, 200, 16 });
}

void NoteMapPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Leaves 22 px on top for the title and 22 px below. The max(0) keeps the size non-negative on
    // a very small panel.
    viewport.setBounds (2, 22, std::max (0, w - 4), std::max (0, h - 44));

    // Rows take the width without the scrollbar, so the scrollbar never covers the note labels.
    // Height covers every lane, so the viewport scrolls when the panel is shorter.
    const int cw = viewport.getWidth() - viewport.getScrollBarThickness();
    content.setSize (cw, kRowHeight * kNumInst);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        const int y = kRowHeight * (int) i;
        // With cw = 300, the name gets 120, the note text gets 80 at x = 216 and the slider gets x
        // = 128, width 84. With cw = 100, the name gets 92 and the note text and slider both get 0
        // width.
        const int nameW = std::min (cw - 8, 120);
        const int noteW = std::min (cw - 8 - nameW, 80);
        row.nameLabel.setBounds (4, y, nameW, 24);
        row.noteNameLabel.setBounds (cw - noteW - 4, y, noteW, 24);
        row.noteSlider.setBounds (nameW + 8, y + 4, std::max (0, cw - 8 - nameW - noteW - 8), 16);
    }
}
