#pragma once

#include "editor/CachedArt.h"
#include "editor/TimeAxis.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// The hits as bars in one row per visible lane over the beat grid, with a velocity strip under
// the rows. Selecting, adding and deleting hits are only reported; velocities are edited in the
// processor's hit list; panning and zooming write the processor's shared time axis.
class PianoRollView : public juce::Component,
                      public juce::SettableTooltipClient,
                      private juce::Timer
{
public:
    explicit PianoRollView (TolvoAudioProcessor& processor);
    ~PianoRollView() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // The lanes from top to bottom.
    static constexpr std::array<Inst, kNumInst> kOrder { crash, ride,  hatO,  hatC,  tamb,  shaker, cowbell,
                                                         clave, tek,   rim,   snare, clap,  bongo,  conga,
                                                         doum,  tomH,  tomM,  tomL,  kick,  other };

    // The entries of kOrder whose lane is visible; all of them when none is.
    std::vector<Inst> buildVisibleOrder() const;

    // The timer's work: repaints when the hits, the lane visibility or the time axis changed, and
    // all the while an analysis runs. Returns whether it asked for a repaint.
    bool refreshFromProcessor();

    std::function<void (int hitId)> onSelectHit;
    std::function<void (double seconds, Inst lane)> onAddHit;
    std::function<void (int hitId)> onDeleteHit;

private:
    TolvoAudioProcessor& processor;

public:
    int selectedHitId = -1;
    int lastHitCount = -1;
    juce::uint32 lastLaneMask = 0;
    double lastViewZoom = -1.0;
    double lastViewStart = -1.0;
    bool panPending = false;
    bool panMoved = false;
    int pressX = 0;
    double pressViewStart = 0.0;
    juce::Rectangle<float> zoomBadgeArea;
    int velocityDragHitId = -1;

private:
    void timerCallback() override;

    // Everything but the zoom badge, drawn from an image until what it shows changes: with
    // thousands of hits the bars cost far more than copying the image.
    CachedArt content;
    int contentKey() const;

    // The layout of rows, velocity strip and time axis, derived afresh from the current size and
    // the visible lanes by paint and every mouse handler.
    struct Layout
    {
        float W = 0.0f, H = 0.0f;
        float laneTop = 0.0f, lanesH = 0.0f;
        float velTop = 0.0f, velH = 0.0f, velBottom = 0.0f;
        float x0 = 0.0f, tw = 0.0f;
        float rowH = 0.0f, noteW = 0.0f, noteH = 0.0f, labelH = 0.0f;
        std::vector<Inst> order;
        std::array<int, kNumInst> rowOfLane {}; // -1: the lane is not shown
        TimeAxis::Axis axis;

        float rowTop (int row) const { return laneTop + (float) row * rowH; }
        int rowOf (const Analysis::Hit&) const; // -1: not shown
        float barX (double seconds) const;
    };
    Layout layout() const;

    std::optional<int> hitNear (const Layout&, int mx, int my, bool inVelocityStrip) const;
    void setVelocityFromY (const Layout&, int hitId, int my);

    // Each hit's bar width (by hit-list index), narrowed below the distance to the nearest other bar
    // position in its row, so that dense hits stay apart. The velocity strip holds every row's
    // bars: for it, `oneRow` counts the positions of all rows together.
    std::vector<float> barWidths (const Layout&, bool oneRow) const;

    void paintLanes (juce::Graphics&, const Layout&) const;
    void paintHits (juce::Graphics&, const Layout&, const std::vector<float>& widths) const;
    void paintVelocityStrip (juce::Graphics&, const Layout&, const std::vector<float>& widths) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollView)
};
