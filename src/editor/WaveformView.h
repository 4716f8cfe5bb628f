#pragma once

#include "editor/CachedArt.h"
#include "editor/TimeAxis.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The loop's waveform over its beat grid, one marker per hit, the playhead, a zoom badge and the
// drop highlight. Selecting, adding and deleting hits are only reported; panning and zooming write
// the processor's shared time axis (viewZoom, viewStart).
class WaveformView : public juce::Component,
                     public juce::SettableTooltipClient,
                     private juce::Timer
{
public:
    explicit WaveformView (TolvoAudioProcessor& processor);
    ~WaveformView() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    void paintAnalysingOverlay (juce::Graphics&, juce::Rectangle<float> area);

    // The timer's work: repaints when the hits, the audio, the time axis, the playing state or
    // whether an analysis runs changed, and all the while the preview plays or an analysis runs.
    // Returns whether it asked for a repaint.
    bool refreshFromProcessor();

    std::function<void (int hitId)> onSelectHit;
    std::function<void (double seconds)> onAddHit;
    std::function<void (int hitId)> onDeleteHit;

private:
    TolvoAudioProcessor& processor;

public:
    int selectedHitId = -1;
    bool dragHover = false;

    int lastHitCount = -1;
    juce::uint32 lastAudioHash = 0;
    double lastViewZoom = -1.0;
    double lastViewStart = -1.0;
    bool lastPlaying = false;
    bool lastAnalysing = false;
    bool panPending = false;
    bool panMoved = false;
    int pressX = 0;
    double pressViewStart = 0.0;
    juce::Rectangle<float> zoomBadgeArea;

private:
    void timerCallback() override;

    CachedArt well;

    // The plot area and the time axis, derived afresh from the current size by paint and every
    // mouse handler.
    struct Layout
    {
        float plotW = 0.0f, plotH = 0.0f;
        TimeAxis::Axis axis;
    };
    Layout layout() const;
    juce::uint32 audioHash() const;
    // The id of the hit whose marker is nearest to x (the first on a tie), if within 10 px.
    std::optional<int> markerNear (const Layout&, int mx) const;

    void paintWaveform (juce::Graphics&, const Layout&) const;
    void paintMarkers (juce::Graphics&, const Layout&) const;
    void paintPlayhead (juce::Graphics&, const Layout&) const;
    void paintDropHighlight (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};
