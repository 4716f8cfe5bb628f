#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

// The maker's logo, decoded once per process from the embedded PNG and shared by every editor.
class LogoImages : private juce::DeletedAtShutdown
{
public:
    LogoImages();
    ~LogoImages() override;

    juce::Image logo; // invalid when the PNG could not be decoded

    JUCE_DECLARE_SINGLETON (LogoImages, false)
};
