// The note map panel: one row per lane showing the processor's note map, a slider that writes it, and
// rows that follow the note map when a state or a kit changes it.
#include "EditorTestKit.h"

#include "editor/NoteMapPanel.h"

namespace
{
class NoteMapPanelTest : public ::testing::Test
{
protected:
    // These bounds give each row's slider a nonzero width, which the drag test relies on and
    // checks before dragging.
    NoteMapPanelTest() { panel.setBounds (0, 0, 490, 170); }

    NoteMapPanel::Row& row (Inst lane) { return *panel.rows[(size_t) lane]; }

    TolvoAudioProcessor processor;
    // The panel is declared after the processor, so the processor it takes by reference is
    // constructed first.
    NoteMapPanel panel { processor };
};

TEST_F (NoteMapPanelTest, ShowsTheNoteMap)
{
    ASSERT_EQ (panel.rows.size(), (size_t) kNumInst);
    struct Case
    {
        Inst lane;
        const char* name;
        int note;
        const char* noteName;
    };
    for (const auto& c : { Case { kick, "Kick", 36, "C1 (36)" }, Case { snare, "Snare", 38, "D1 (38)" },
                           Case { hatC, "Closed Hat", 42, "F#1 (42)" }, Case { other, "Other / Unclassified", 27, "D#0 (27)" } })
    {
        EXPECT_EQ (row (c.lane).inst, c.lane);
        EXPECT_EQ (row (c.lane).nameLabel.getText(), c.name);
        // Each name is drawn in its lane's colour from kTable.
        EXPECT_EQ (row (c.lane).nameLabel.findColour (juce::Label::textColourId), juce::Colour (kTable[(size_t) c.lane].colour));
        EXPECT_EQ ((int) row (c.lane).noteSlider.getValue(), c.note);
        EXPECT_EQ (row (c.lane).noteNameLabel.getText(), c.noteName);
    }
    EXPECT_EQ (row (hatC).noteSlider.getTooltip(), "MIDI note Closed Hat exports as / responds to.");

    EditorTestKit::LookCanvas canvas (506, 186);
    canvas.addAndMakeVisible (panel);
    panel.setTopLeftPosition (8, 8);
    EditorTestKit::snapshot (canvas, "note-map");
    // The canvas is local and the panel belongs to the fixture, so the panel is detached before
    // the canvas is destroyed.
    canvas.removeChildComponent (&panel);
}

TEST_F (NoteMapPanelTest, DraggingASliderWritesTheNoteMap)
{
    auto& slider = row (kick).noteSlider;
    ASSERT_GT (slider.getWidth(), 0);
    // The drag starts at the x position of the kick's note 36 and ends one step lower, at 35.
    const auto from = juce::Point<float> ((float) slider.getPositionOfValue (36.0), 8.0f);
    const auto to = juce::Point<float> ((float) slider.getPositionOfValue (35.0), 8.0f);
    EditorTestKit::drag (slider, from, to);

    EXPECT_EQ (processor.noteMap[kick].load(), 35);
    EXPECT_EQ (processor.noteMap.laneForNote (35), kick);
    EXPECT_EQ (row (kick).noteNameLabel.getText(), "B0 (35)");

    // Two lanes may share a note; both are stored as set.
    row (snare).noteSlider.setValue (35.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.noteMap[snare].load(), 35);
    // With snare also on 35, laneForNote still answers kick for that note.
    EXPECT_EQ (processor.noteMap.laneForNote (35), kick);

    // Scrolling over the rows never moves a note.
    EditorTestKit::wheelAt (slider, to, 1.0f);
    EXPECT_EQ (processor.noteMap[kick].load(), 35);
}

TEST_F (NoteMapPanelTest, FollowsALoadedKit)
{
    TolvoAudioProcessor source;
    source.noteMap[kick].store (40);
    source.noteMap[tek].store (100);
    const auto kit = source.engineStateToXml();
    // The kit reaches this processor through XML from a separate processor, so the panel is not
    // notified of the change.
    processor.engineStateFromXml (*kit);

    // Without this refresh the rows would still show the old note map.
    panel.refreshFromProcessor();
    EXPECT_EQ ((int) row (kick).noteSlider.getValue(), 40);
    EXPECT_EQ (row (kick).noteNameLabel.getText(), noteLabel (40));
    EXPECT_EQ ((int) row (tek).noteSlider.getValue(), 100);
    EXPECT_EQ (processor.noteMap[snare].load(), 38); // showing writes nothing back
}

TEST_F (NoteMapPanelTest, NarrowContentLeavesTheSliderNoWidth)
{
    const int thickness = panel.viewport.getScrollBarThickness();
    // The 4 px and the scrollbar's thickness are taken off the width, leaving 216 px of content.
    panel.setSize (216 + thickness + 4, 170);
    EXPECT_EQ (panel.content.getWidth(), 216);
    EXPECT_EQ (row (kick).noteSlider.getWidth(), 0);
    EXPECT_EQ (row (kick).nameLabel.getWidth(), 120);
    EXPECT_EQ (row (kick).noteNameLabel.getWidth(), 80);
    // 520 px of rows against a panel 170 px high, so the viewport scrolls.
    EXPECT_EQ (panel.content.getHeight(), 520);
}
} // namespace
