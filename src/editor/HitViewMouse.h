#pragma once

#include "editor/TimeAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The press handling both hit views share. A press on a hit acts at once; a left press on empty
// space stays pending (the view's panPending, panMoved, pressX and pressViewStart) and becomes a
// pan once dragged, or an added hit when released where it was.
namespace HitViewMouse
{
// Every press starts by dropping a pending one; a press on the zoom badge (any button) shows the
// whole loop again and ends there. Returns whether the press was taken by the badge.
template <typename View>
bool startPress (View& view, TolvoAudioProcessor& processor, const juce::MouseEvent& e)
{
    view.panPending = false;
    view.panMoved = false;

    if (! TimeAxis::badgeHit (view.zoomBadgeArea, e.x, e.y))
        return false;

    TimeAxis::resetToWholeLoop (processor);
    view.repaint();
    return true;
}

// The right button asks the owner to delete the hit; the left selects it.
template <typename View>
void pressOnHit (View& view, const juce::MouseEvent& e, int hitId)
{
    if (e.mods.isRightButtonDown())
    {
        if (view.onDeleteHit)
            view.onDeleteHit (hitId);
        return;
    }

    view.selectedHitId = hitId;
    view.repaint();
    if (view.onSelectHit)
        view.onSelectHit (hitId);
}

template <typename View>
void beginPendingPress (View& view, const TolvoAudioProcessor& processor, const juce::MouseEvent& e)
{
    view.panPending = true;
    view.pressX = e.x;
    view.pressViewStart = TimeAxis::startOf (processor);
}

template <typename View>
void dragPendingPress (View& view, TolvoAudioProcessor& processor, const TimeAxis::Axis& axis,
                       const juce::MouseEvent& e)
{
    if (! view.panPending || ! e.mouseWasDraggedSinceMouseDown())
        return;

    view.panMoved = true;
    TimeAxis::panFromPress (processor, axis, view.pressViewStart, e.x - view.pressX);
    view.repaint();
}

// Ends a pending press; true when it was released without moving, which adds a hit.
template <typename View>
bool releasePendingPress (View& view)
{
    const bool unmoved = view.panPending && ! view.panMoved;
    view.panPending = false;
    view.panMoved = false;
    return unmoved;
}
} // namespace HitViewMouse
