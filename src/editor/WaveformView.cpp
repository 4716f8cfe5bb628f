/*
 * Draws the analysed loop and turns mouse input into hit and time-axis actions. Every mouse
 * handler and paint takes the processor's state lock and then builds a fresh Layout from the
 * component size and the shared time axis, so the waveform, markers, playhead and added-hit times
 * all use one mapping. Presses are routed through HitViewMouse: a press near a marker goes to
 * pressOnHit, and a left press on empty space becomes a pending press that dragPendingPress
 * handles and that is reported through onAddHit when releasePendingPress returns true. A 50 ms
 * timer polls the processor and repaints when its snapshot changed, and on every tick while
 * playing or analysing.
 */
#include "editor/WaveformView.h"

#include "look/SkeuoPanel.h"

#include "editor/HitLanes.h"
#include "editor/HitViewMouse.h"
#include "look/AppFonts.h"
#include "look/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace
{
// The plot begins 50 px from the left edge and 4 px from the top; layout and every painter measure
// from these.
constexpr float kPlotLeft = 50.0f;
constexpr float kPlotTop = 4.0f;
// markerNear starts its best distance one past this reach, so only markers within 10 px can be
// chosen.
constexpr int kMarkerReach = 10;

// A waveform peak far beyond full scale would be drawn far outside the view anyway; keeping it to
// this range keeps the drawn spans finite whatever the audio holds.
constexpr float kPeakLimit = 4.0f;

const char* const kTooltip =
    "Click empty space to add a hit here; click a marker to select it; right-click a marker to delete it. "
    "Drag an audio file here to load a loop. Scroll to pan, Ctrl/Cmd+scroll to zoom, drag empty space to pan.";
} // namespace

WaveformView::WaveformView (TolvoAudioProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setTooltip (kTooltip);
    startTimer (50);
}

WaveformView::~WaveformView() = default;

//==============================================================================================
WaveformView::Layout WaveformView::layout() const
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    Layout l;
    // The component width less an 8 px margin, plus 4, less the left offset, never negative. For
    // example, 600 px wide gives 600 - 8 + 4 - 50 = 546 px.
    l.plotW = std::max (0.0f, std::max (0.0f, w - 8.0f) + 4.0f - kPlotLeft);
    l.plotH = std::max (0.0f, h - 8.0f);
    l.axis = TimeAxis::axisFor (processor, kPlotLeft, l.plotW);
    return l;
}

std::optional<int> WaveformView::markerNear (const Layout& l, int mx) const
{
    std::optional<int> best;
    int bestDistance = kMarkerReach + 1;

    for (const auto& hit : processor.analysisResult.hits)
    {
        // Compares the same rounded pixel that paintMarkers draws, and the strict comparison below
        // keeps the earlier hit on a tie.
        const int distance = std::abs (TimeAxis::nearestPixel (l.axis.xOf (hit.time)) - mx);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = hit.id;
        }
    }

    return best;
}

//==============================================================================================
void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    const juce::ScopedLock lock (processor.stateLock);
    // When startPress takes the press, neither marker picking nor a pending press happens.
    if (HitViewMouse::startPress (*this, processor, e))
        return;

    // A right press on empty space does nothing here, while a press of either button near a marker
    // goes to pressOnHit.
    if (const auto id = markerNear (layout(), e.x))
        HitViewMouse::pressOnHit (*this, e, *id);
    else if (! e.mods.isRightButtonDown())
        HitViewMouse::beginPendingPress (*this, processor, e);
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    const juce::ScopedLock lock (processor.stateLock);
    HitViewMouse::dragPendingPress (*this, processor, layout().axis, e);
}

void WaveformView::mouseUp (const juce::MouseEvent& e)
{
    const juce::ScopedLock lock (processor.stateLock);
    if (! HitViewMouse::releasePendingPress (*this) || ! onAddHit)
        return;

    const auto axis = layout().axis;
    // The added time is limited to the loop, and a non-finite time becomes 0.
    onAddHit (TimeAxis::clampOr (axis.timeAt (e.x), 0.0, axis.loopSeconds));
}

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const juce::ScopedLock lock (processor.stateLock);
    TimeAxis::applyWheel (processor, layout().axis, e, wheel);
    // Repaints at once instead of waiting for the next timer tick.
    repaint();
}

//==============================================================================================
void WaveformView::paint (juce::Graphics& g)
{
    const juce::ScopedLock lock (processor.stateLock);
    // Read once, so the empty-audio branch and the overlay at the end decide on the same value.
    const bool analysingNow = processor.analysing.load();
    const auto l = layout();
    const auto plot = juce::Rectangle<float> (kPlotLeft, kPlotTop, l.plotW, l.plotH);

    well.draw (g, getLocalBounds(), [] (juce::Graphics& ig, juce::Rectangle<float> area) { SkeuoPanel::paintRecessedWell (ig, area, 4.0f); });
    // Cleared before the early returns, so any paint that skips the badge leaves no badge area
    // behind.
    zoomBadgeArea = {}; // until the badge is drawn again

    // A view too small for a plot shows only the well.
    if (l.plotW <= 0.0f || l.plotH <= 0.0f)
        return;

    if (processor.analysisResult.monoAudio.empty())
    {
        // While the first analysis runs the notice takes the prompt's place: both centred would overlap.
        if (analysingNow)
        {
            paintAnalysingOverlay (g, plot);
            return;
        }
        g.setColour (Theme::text.withAlpha ((juce::uint8) 0x59));
        g.setFont (AppFonts::ui (13.0f));
        g.drawText ("Drop a loop here, or use Load Loop", plot, juce::Justification::centred, true);
        return;
    }

    // The grid goes under the waveform and markers, which go under the playhead, badge, drop
    // highlight and analysing overlay, in that order. The alphas are fine 0x0D, beat 0x1C and bar
    // 0x33, and lines snap to the nearest pixel.
    TimeAxis::paintBeatGrid (g, l.axis, processor.analysisResult.bpm, processor.exportOptions.division, kPlotTop,
                             l.plotH, { 0x0D, 0x1C, 0x33, false });
    paintWaveform (g, l);
    paintMarkers (g, l);

    if (processor.playing.load())
        paintPlayhead (g, l);

    zoomBadgeArea = TimeAxis::paintZoomBadge (g, plot, l.axis.zoom);

    if (dragHover)
        paintDropHighlight (g);

    if (analysingNow)
        paintAnalysingOverlay (g, plot);
}

// One column per pixel: the highest and lowest sample of the time the column covers, the centre
// line included, joined into a translucent body with a brighter upper outline. The joined columns
// are drawn as one vertical span per pixel (what a one-pixel stroke through them covers) rather
// than stroked as two paths of thousands of points, whose rasterising alone costs several times
// the budget of a repaint while the playhead moves.
void WaveformView::paintWaveform (juce::Graphics& g, const Layout& l) const
{
    const int cols = (int) l.plotW;
    if (cols <= 0)
        return;

    const auto& audio = processor.analysisResult.monoAudio;
    const double n = (double) audio.size();
    // Samples are spread over loopSeconds rather than the analysis rate, so the audio is stretched
    // to fill whatever length loopLength reports.
    const double samplesPerSecond = n / std::max (l.axis.loopSeconds, 0.001);
    const float centreY = kPlotTop + 0.5f * l.plotH;
    const float scale = 0.48f * l.plotH;

    std::vector<float> tops ((size_t) cols), bottoms ((size_t) cols);

    for (int i = 0; i < cols; ++i)
    {
        // The column's sample range is first up to but not including end. first is clamped into
        // the audio and end is at least first + 1, so a column before 0 or past the end still
        // reads one edge sample. For example, 1000 samples over 4 s is 250 per second, and a
        // column from 1.00 to 1.01 s reads samples 250 to 252.
        const double t0 = l.axis.start + i * l.axis.visibleSeconds / cols;
        const double t1 = l.axis.start + (i + 1) * l.axis.visibleSeconds / cols;
        const double first = std::clamp (std::trunc (t0 * samplesPerSecond), 0.0, n - 1.0);
        const double end = std::max (std::min (std::trunc (t1 * samplesPerSecond) + 1.0, n), first + 1.0);

        const auto range = juce::FloatVectorOperations::findMinAndMax (audio.data() + (size_t) first,
                                                                       (size_t) (end - first));
        // Comparisons, so a sample that is not a number cannot reach the drawing.
        const float hi = range.getEnd() > 0.0f ? std::min (range.getEnd(), kPeakLimit) : 0.0f;
        const float lo = range.getStart() < 0.0f ? std::max (range.getStart(), -kPeakLimit) : 0.0f;
        // y grows downwards, and full scale is 0.48 of the plot height from the centre. For
        // example, with plotH 100 the centre is at 54 and a peak of 1 sits at 6.
        tops[(size_t) i] = centreY - hi * scale;
        bottoms[(size_t) i] = centreY - lo * scale;
    }

    const auto spanBetween = [&] (int i, const std::vector<float>& upper, const std::vector<float>& lower, float grow)
    {
        // Each span also covers the next column's extent, so neighbouring columns join without
        // gaps; the last column pairs with itself.
        const auto next = (size_t) std::min (i + 1, cols - 1);
        const float top = std::min (upper[(size_t) i], upper[next]) - grow;
        const float bottom = std::max (lower[(size_t) i], lower[next]) + grow;
        return juce::Rectangle<float> (kPlotLeft + (float) i, top, 1.0f, bottom - top);
    };

    g.setColour (Theme::accent.withAlpha ((juce::uint8) 0x4C));
    for (int i = 0; i < cols; ++i)
        g.fillRect (spanBetween (i, tops, bottoms, 0.0f));

    g.setColour (Theme::accent.withAlpha ((juce::uint8) 0xBF));
    // The outline spans only between neighbouring tops, grown half a pixel up and down.
    for (int i = 0; i < cols; ++i)
        g.fillRect (spanBetween (i, tops, tops, 0.5f));

    // The centre line is drawn in the outline colour and snapped to a whole pixel row.
    g.fillRect (juce::Rectangle<float> (kPlotLeft, (float) (int) centreY, l.plotW, 1.0f));
}

void WaveformView::paintMarkers (juce::Graphics& g, const Layout& l) const
{
    const float bottom = kPlotTop + l.plotH;
    const float dashes[] = { 3.0f, 3.0f };

    for (const auto& hit : processor.analysisResult.hits)
    {
        // The lane is kept in range before its colour is looked up.
        const int lane = std::clamp (HitLanes::shownLane (hit), 0, kNumInst - 1);
        const auto colour = HitLanes::laneColour (lane);
        const float x = (float) TimeAxis::nearestPixel (l.axis.xOf (hit.time));
        const bool selected = hit.id == selectedHitId;

        // Flagged hits are dimmer and dashed 3 px on, 3 px off, and selection thickens their
        // dashes. For any selected hit a bright 6 px tick is drawn at the top.
        g.setColour (colour.withAlpha ((juce::uint8) (hit.flagged ? 0x59 : 0xD9)));
        if (hit.flagged)
        {
            juce::Path line, dashed;
            line.startNewSubPath (x, kPlotTop);
            line.lineTo (x, bottom);
            juce::PathStrokeType (selected ? 2.2f : 1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (dashed, line, dashes, 2);
            g.fillPath (dashed);
        }
        else
        {
            g.fillRect (juce::Rectangle<float> (x, kPlotTop, 1.0f, l.plotH));
        }

        if (selected)
        {
            g.setColour (Theme::text.withAlpha ((juce::uint8) 0xE6));
            g.fillRect (juce::Rectangle<float> (x, kPlotTop, 1.0f, 6.0f));
        }

        // The head's alpha is the confidence limited to 0.25 to 1 (NaN counts as 0.25); above 0.5
        // the head is filled, otherwise only outlined.
        const float confidence = (float) TimeAxis::clampOr (hit.confidence, 0.25, 1.0);
        const juce::Rectangle<float> head (x - 3.0f, 5.0f, 6.0f, 6.0f);
        g.setColour (colour.withAlpha (confidence));
        if (confidence > 0.5f)
            g.fillEllipse (head);
        else
            g.drawEllipse (head, 1.0f);
    }
}

void WaveformView::paintPlayhead (juce::Graphics& g, const Layout& l) const
{
    // playheadFraction is a share of the loop; for example, 0.5 of a 4 s loop is 2 s.
    const double position = processor.playheadFraction.load() * l.axis.loopSeconds;
    const float x = (float) TimeAxis::nearestPixel (l.axis.xOf (position));

    g.setColour (Theme::beatLamp.withAlpha ((juce::uint8) 0xE6));
    g.fillRect (juce::Rectangle<float> (x, kPlotTop, 1.0f, l.plotH));

    juce::Path head;
    // A downward triangle 8 px wide and 6 px tall at the top of the plot.
    head.addTriangle (x - 4.0f, kPlotTop, x + 4.0f, kPlotTop, x, kPlotTop + 6.0f);
    g.fillPath (head);
}

void WaveformView::paintDropHighlight (juce::Graphics& g) const
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto colour = Theme::accent.withAlpha ((juce::uint8) 0xCC);

    g.setColour (Theme::accent.withAlpha ((juce::uint8) 0x1F));
    g.fillRoundedRectangle (1.0f, 1.0f, std::max (0.0f, w - 2.0f), std::max (0.0f, h - 2.0f), 4.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (1.5f, 1.5f, std::max (0.0f, w - 3.0f), std::max (0.0f, h - 3.0f), 4.0f, 2.5f);
    g.setFont (AppFonts::heading (14.0f));
    g.drawText ("DROP TO LOAD", getLocalBounds(), juce::Justification::centred, true);
}

void WaveformView::paintAnalysingOverlay (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The clock in milliseconds divided by 700 gives the phase, and the absolute sine repeats
    // every π × 700 ms (about 2.2 s), so the alpha pulses between 0.55 and 1.
    const double phase = std::fmod (juce::Time::getMillisecondCounterHiRes() / 700.0, juce::MathConstants<double>::twoPi);
    const float pulse = (float) (0.55 + 0.45 * std::abs (std::sin (phase)));

    g.setColour (Theme::background.withAlpha ((juce::uint8) 0x73));
    g.fillRect (area);
    g.setColour (Theme::warn.withAlpha (pulse));
    g.setFont (AppFonts::heading (18.0f));
    g.drawText ("ANALYZING...", area, juce::Justification::centred, true);
}

//==============================================================================================
// A cheap fingerprint of the audio: 32-bit FNV-1a over at most 127 evenly spaced samples.
juce::uint32 WaveformView::audioHash() const
{
    const auto& audio = processor.analysisResult.monoAudio;
    const size_t n = audio.size();
    const size_t step = std::max<size_t> (1, n / 64);
    uint32_t h = 2166136261u;

    for (size_t i = 0; i < n; i += step)
    {
        // Single precision as stored; kept inside the 64-bit range before the conversion.
        const double scaled = TimeAxis::clampOr (audio[i] * 1000000.0f, -9.0e18, 9.0e18);
        // Samples are scaled by a million and truncated, so changes finer than that leave the hash
        // unchanged; only the low 32 bits of each value are mixed in. Empty audio returns the
        // starting value.
        const auto v = (int64_t) scaled;
        h = (h ^ (uint32_t) (uint64_t) v) * 16777619u;
    }

    return h;
}

bool WaveformView::refreshFromProcessor()
{
    const juce::ScopedLock lock (processor.stateLock);
    const int count = (int) processor.analysisResult.hits.size();
    const auto hash = audioHash();
    const bool playingNow = processor.playing.load();
    const bool analysingNow = processor.analysing.load();
    // The tick after the preview stops repaints too: it takes the playhead away. So does the tick
    // after an analysis ends, however it ends: a failed or cancelled one changes nothing else, and
    // its notice would stay drawn.
    const bool unchanged = count == lastHitCount && hash == lastAudioHash && processor.viewZoom == lastViewZoom
                           && processor.viewStart == lastViewStart && playingNow == lastPlaying
                           && analysingNow == lastAnalysing;

    // While playing or analysing, every tick repaints; otherwise a tick repaints only when a value
    // differs from the stored snapshot.
    if (unchanged && ! analysingNow && ! playingNow)
        return false;

    // The snapshot is stored only when repainting. Its initial count of -1 and view values of -1
    // make the first tick always repaint.
    lastPlaying = playingNow;
    lastAnalysing = analysingNow;
    lastHitCount = count;
    lastAudioHash = hash;
    lastViewZoom = processor.viewZoom;
    lastViewStart = processor.viewStart;
    repaint();
    return true;
}

void WaveformView::timerCallback()
{
    refreshFromProcessor();
}
