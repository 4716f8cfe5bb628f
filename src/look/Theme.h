#pragma once

#include <juce_graphics/juce_graphics.h>

// The interface palette. Every painted pixel takes its colour from here.
namespace Theme
{
static const juce::Colour background { 0xFF0D0D0D };
static const juce::Colour panel { 0xFF1A1A1A };
static const juce::Colour panelLight { 0xFF262626 };
static const juce::Colour accent { 0xFFFFD400 };
static const juce::Colour fillerPlate { 0xFF8F4D14 };
static const juce::Colour warn { 0xFFFFAA00 };
static const juce::Colour cool { 0xFFFFF5CC };
static const juce::Colour text { 0xFFF5F0E0 };
static const juce::Colour textDim { 0xFF8A8270 };
static const juce::Colour beatLamp { 0xFF5CFF8A };
} // namespace Theme
