/*
 * Keeps the zoom combo box in step with the editor's zoom. offer rebuilds the items only when the
 * offered steps change, then selects the shown percent. chosenPercent maps the selected item id
 * back to its step. showPopup runs beforePopup first, so the caller can call offer with fresh
 * steps before the menu is built.
 */
#include "editor/ZoomBox.h"

#include "editor/EditorZoom.h"

#include <algorithm>

namespace
{
// Returns the 1-based position of the percent in EditorZoom::steps(), or 0 when the percent is no
// step. That makes 0 free to mean "nothing selected".
int idOfStep (int percent)
{
    const auto& steps = EditorZoom::steps();
    const auto step = std::find (steps.begin(), steps.end(), percent);
    return step == steps.end() ? 0 : (int) (step - steps.begin()) + 1;
}
} // namespace

void ZoomBox::offer (const std::vector<int>& offeredSteps, int percent)
{
    if (offeredSteps != itemsOffered)
    {
        clear (juce::dontSendNotification);
        for (const int step : offeredSteps)
            if (const int id = idOfStep (step); id > 0)
                addItem (juce::String (step) + "%", id);
        itemsOffered = offeredSteps;
    }

    const int id = idOfStep (percent);
    // A step that is not among the offered items has no item to select, so it is shown as text,
    // the same as a percent that is no step.
    if (id > 0 && indexOfItemId (id) >= 0)
        setSelectedId (id, juce::dontSendNotification);
    else if (percent >= 1)
        setText (juce::String (percent) + "%", juce::dontSendNotification);
    else
        setSelectedId (0, juce::dontSendNotification);
}

int ZoomBox::chosenPercent() const
{
    const auto& steps = EditorZoom::steps();
    const int id = getSelectedId();
    return id >= 1 && id <= (int) steps.size() ? steps[(size_t) id - 1] : 0;
}

void ZoomBox::showPopup()
{
    if (beforePopup)
        beforePopup();
    juce::ComboBox::showPopup();
}
