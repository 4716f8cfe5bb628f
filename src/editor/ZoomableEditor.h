#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The editor the host sees: it owns one fixed-size canvas and scales it to the window, which the
// host may resize between 40 % and 200 % of the canvas at the canvas's aspect ratio.
class ZoomableEditor : public juce::AudioProcessorEditor
{
public:
    // A canvas the wrapper can show. It keeps its own size; the wrapper only transforms it.
    class Content : public juce::Component
    {
    public:
        // The percent stored with the plug-in state; below 1 when none is stored.
        virtual int getSavedZoomPercent() = 0;
        // The percent to open with when none is stored.
        virtual int getDefaultZoomPercent() { return 100; }
        // The shown percent changed; `persist` is false while the window is being created.
        virtual void zoomChanged (int percent, bool persist) = 0;
    };

    ZoomableEditor (juce::AudioProcessor& processor, std::unique_ptr<Content> content);
    ~ZoomableEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The percent last told to the canvas; -1 before the first.
    int shownPercent() const noexcept { return lastPercent; }

    // The zoom steps worth offering: those at which the window fits the display it is on (or will open
    // on), and the shown percent when it is a step.
    std::vector<int> offeredSteps() const;

    // The canvas, which carries the look (dialogs that belong to the window take it from there).
    Content& getContent() const noexcept { return *content; }

private:
    std::unique_ptr<Content> content;
    juce::Colour background;

public:
    // The canvas's size when it was wrapped (at least 1 each); the zoom box sizes the window from it.
    const int baseWidth;
    const int baseHeight;

private:
    int lastPercent = -1;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomableEditor)
};
