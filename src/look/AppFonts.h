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

// The embedded typeface for a font that names one of the embedded families (a bold Roboto Condensed
// gets the Bold face), or null for any other family. The framework finds a font's typeface by name
// once its style has been changed (Font::withStyle drops the typeface); SkeuomorphicLookAndFeel
// answers those look-ups through this, so a role's font made bold afterwards keeps its family.
juce::Typeface::Ptr embeddedTypefaceFor (const juce::Font& font);

// A role's font: `typeface` at `height`, or, when the typeface could not be made, the framework's
// default sans-serif at that height in `fallbackStyle` (juce::Font::plain or juce::Font::bold).
juce::Font fontFor (juce::Typeface::Ptr typeface, float height, int fallbackStyle);
} // namespace AppFonts
