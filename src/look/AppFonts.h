#pragma once

#include <juce_graphics/juce_graphics.h>

// The five font roles of the interface, over the embedded typefaces. Every text of the editor is
// drawn in one of them; heights are logical pixels and are used as given.
namespace AppFonts
{
juce::Font ui (float height);         // ordinary interface text
juce::Font heading (float height);    // titles, row labels, lamp buttons (bold)
juce::Font numeric (float height);    // numbers: value boxes, readouts (bold)
juce::Font brand (float height);      // the maker's name and the sprayed product name
juce::Font industrial (float height); // stencilled captions, panel codes, hints
} // namespace AppFonts
