#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The SIZE box: a combo box of zoom steps whose item id is the step's index in EditorZoom::steps()
// plus 1, showing the current percent as its step or, when it is no step, as text. The steps it
// offers can change (the window may move to another display), so it asks for them again just before
// its menu opens.
class ZoomBox : public juce::ComboBox
{
public:
    // Offers these steps and shows the percent; below 1: nothing selected. No notification is sent.
    void offer (const std::vector<int>& offeredSteps, int percent);

    // The step of the selected item, or 0 when no step is selected.
    int chosenPercent() const;

    // Called just before the menu opens, to refresh the steps offered.
    std::function<void()> beforePopup;

    void showPopup() override;

private:
    std::vector<int> itemsOffered;
};
