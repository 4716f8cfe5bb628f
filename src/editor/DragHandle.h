#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small plate the user drags out of the window: the first movement of a press writes the file
// (getFile) and starts an external drag of it, so it can be dropped on a host track. Needs a
// juce::DragAndDropContainer among its parents (the main editor is one).
class DragHandle : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    DragHandle();
    ~DragHandle() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The work of a drag movement: writes the file and starts the external drag. True when a drag
    // started. Does nothing while a drag runs, without getFile, or while canDrag says no.
    bool startDrag();

    // canDrag is unset or says yes; otherwise the handle is dimmed and does not drag.
    bool isDraggable() const;

    // What canDrag answers changes with state kept elsewhere (the hit list), which tells the handle
    // nothing: the owner calls this after such changes. Repaints when the answer differs from the
    // one last seen; returns whether it asked for a repaint.
    bool refreshLook();

    juce::String label { "DRAG" };
    std::function<juce::File()> getFile; // writes the file to drag; the empty file means failure
    std::function<bool()> canDrag;       // optional
    bool dragStarted = false;            // from the start of an external drag until it ends

private:
    int lastDraggable = -1; // the answer last seen by refreshLook; -1 before the first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragHandle)
};
