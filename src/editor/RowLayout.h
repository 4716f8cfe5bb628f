#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

// Control rows laid out from the left at fixed widths, each cut to what is left of the row.
namespace RowLayout
{
struct Slot
{
    juce::Component* component; // null: an empty gap
    int width;
};

// Gives each slot its width (never more than remains) at the row's full height; returns the rest.
inline juce::Rectangle<int> placeFromLeft (juce::Rectangle<int> row, std::initializer_list<Slot> slots)
{
    for (const auto& slot : slots)
    {
        const auto cell = row.removeFromLeft (juce::jmin (slot.width, row.getWidth()));
        if (slot.component != nullptr)
            slot.component->setBounds (cell);
    }
    return row;
}
} // namespace RowLayout
