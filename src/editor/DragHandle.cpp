/*
 * Paints the handle bright or dim by whether it may drag, and turns the first real movement of a
 * press into an external drag of a file that getFile writes at that moment. dragStarted blocks a
 * second drag while one runs; the end callback clears it, or startDrag clears it at once when the
 * drag does not start. refreshLook keeps the last answer, so an owner that calls it often repaints
 * only on a change.
 */
#include "editor/DragHandle.h"

#include "look/AppFonts.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"

#include <algorithm>

DragHandle::DragHandle() = default;
DragHandle::~DragHandle() = default;

bool DragHandle::isDraggable() const
{
    return canDrag == nullptr || canDrag();
}

bool DragHandle::refreshLook()
{
    // An int rather than a bool: lastDraggable starts at -1, which matches neither 0 nor 1, so the
    // first call always repaints.
    const int draggable = isDraggable() ? 1 : 0;
    if (draggable == lastDraggable)
        return false;

    lastDraggable = draggable;
    repaint();
    return true;
}

void DragHandle::mouseDrag (const juce::MouseEvent& e)
{
    // True only once the pointer has moved past the framework's drag threshold, so a plain click
    // writes no file.
    if (e.mouseWasDraggedSinceMouseDown())
        startDrag();
}

bool DragHandle::startDrag()
{
    // The cheap checks come first, because getFile writes a file.
    if (dragStarted || getFile == nullptr || ! isDraggable())
        return false;

    const auto file = getFile();
    // A failed getFile returns the empty file, which is not an existing file.
    if (! file.existsAsFile())
        return false;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return false;

    dragStarted = true;
    // The end callback can arrive after the handle is deleted; the SafePointer is then null and
    // the callback does nothing.
    SafePointer<DragHandle> safe (this);
    const bool started = juce::DragAndDropContainer::performExternalDragDropOfFiles (
        { file.getFullPathName() }, false, this, [safe]
        {
            if (safe != nullptr)
                safe->dragStarted = false;
        });

    // On Linux a drag that nothing can take returns false and never calls the end callback.
    if (! started)
        dragStarted = false;

    return started;
}

void DragHandle::paint (juce::Graphics& g)
{
    const auto alpha = (juce::uint8) (isDraggable() ? 0xD9 : 0x59);
    // Inset by one pixel on each side; max keeps a handle narrower or shorter than 2 at zero size
    // rather than negative.
    const auto w = (float) std::max (0, getWidth() - 2);
    const auto h = (float) std::max (0, getHeight() - 2);
    SkeuoPanel::paintFillerPlate (g, { 1.0f, 1.0f, w, h }, 4.0f);

    g.setFont (AppFonts::industrial (10.0f));
    g.setColour (Theme::text.withAlpha (alpha));
    g.drawText (label + juce::String::fromUTF8 (" \xe2\xa0\x87"), juce::Rectangle<int> (1, 1, (int) w, (int) h),
                juce::Justification::centred, true);
}
