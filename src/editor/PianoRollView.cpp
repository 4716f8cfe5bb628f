/*
 * Draws the processor's hits as bars in one row per visible lane over the beat grid, with a
 * velocity strip underneath, and turns mouse input into selection, velocity edits, pans, zooms and
 * new hits. Every handler and paint first takes processor.stateLock and then derives a fresh
 * Layout from the current size and visible lanes, so hit picking and drawing always agree. Presses
 * that are not velocity drags go through the HitViewMouse helpers: a pending press on empty space
 * becomes either a pan or, on release, an added hit. Paint keeps everything but the zoom badge in
 * a cached image keyed by contentKey, and a 50 ms timer repaints when the processor's hits, lane
 * visibility or view change.
 */
#include "editor/PianoRollView.h"

#include "editor/HitLanes.h"
#include "editor/HitViewMouse.h"
#include "look/AppFonts.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Margins of the drawing area: layout() takes 8 px off the width and 4 px off the height, kLeft on
// the left and kTop at the top.
constexpr float kLeft = 4.0f;
constexpr float kTop = 2.0f;
// How far in pixels, horizontally, a press may be from a bar's left edge and still pick that hit:
// 12 px in the lanes, 10 px in the velocity strip.
constexpr double kLaneReach = 12.0;
constexpr double kVelocityReach = 10.0;

// A lane's caption takes its row's height less kLabelGap, up to kMaxLabelH: with all twenty lanes
// shown a row is under 12 px high, and half of that cannot be read once the window is scaled down.
constexpr float kLabelGap = 1.0f;
// With a 300 px high component and all 20 lanes shown, rowH is 233 / 20 = 11.65, so labelH =
// min(11, max(5.8, 10.65)) = 10.65.
constexpr float kMaxLabelH = 11.0f;

// A bar keeps this share of the distance to its row's nearest other bar position, and at least
// kMinBarGap px clear of it; it is never narrower than kMinBarW.
constexpr float kBarShare = 0.8f;
constexpr float kMinBarGap = 2.0f;
constexpr float kMinBarW = 2.0f;

// The software renderer sizes the edge table of a path by the current clip, so a small shape filled
// under the whole view's clip costs as much as one the height of the view: cut the clip to the
// shape first. The pixels drawn are the same.
void fillSmallRoundedRect (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    // The saved state restores the full clip on return, so later shapes are not cut to this one.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (r.getSmallestIntegerContainer().expanded (1));
    g.fillRoundedRectangle (r, corner);
}

// A stroke reaches half its thickness outside r, so the clip gets a wider margin here than in the
// fill.
void outlineSmallRoundedRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (r.getSmallestIntegerContainer().expanded (2));
    g.drawRoundedRectangle (r, corner, thickness);
}

const char* const kTooltip =
    "Click a lane's empty space to add that instrument's hit here; click a hit to select it; right-click a hit to "
    "delete it. The VEL strip at the bottom shows every hit's velocity - drag a bar there to set it. Scroll to pan, "
    "Ctrl/Cmd+scroll to zoom, drag empty space to pan.";
} // namespace

// The timer polls the processor 20 times a second through refreshFromProcessor.
PianoRollView::PianoRollView (TolvoAudioProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setTooltip (kTooltip);
    startTimer (50);
}

PianoRollView::~PianoRollView() = default;

// When every lane is hidden the roll still shows all of them. This also keeps the order non-empty,
// which layout() relies on when it divides the lane height by the row count.
std::vector<Inst> PianoRollView::buildVisibleOrder() const
{
    std::vector<Inst> order;
    for (const auto lane : kOrder)
        if (processor.laneVisible[(size_t) lane])
            order.push_back (lane);

    if (order.empty())
        order.assign (kOrder.begin(), kOrder.end());
    return order;
}

//==============================================================================================
int PianoRollView::Layout::rowOf (const Analysis::Hit& hit) const
{
    // The lane a hit is drawn in comes from HitLanes::shownLane, not straight from hit.inst. A
    // value that is not a lane, or a lane without a row, gives -1.
    const int lane = HitLanes::shownLane (hit);
    return HitLanes::isLane (lane) ? rowOfLane[(size_t) lane] : -1;
}

// The axis position goes through TimeAxis::clampPixel before it is narrowed to float.
float PianoRollView::Layout::barX (double seconds) const
{
    return (float) TimeAxis::clampPixel (axis.xOf (seconds));
}

PianoRollView::Layout PianoRollView::layout() const
{
    Layout l;
    // Worked example for a 600 x 300 component: W = 592 and H = 296, titleH = 20, laneTop = 22,
    // velH = 40, velTop = 258, velBottom = 298, the gap is 3 and lanesH = 233. The 46 px label
    // column gives x0 = 50 and tw = 546.
    l.W = std::max (0.0f, (float) getWidth() - 8.0f);
    l.H = std::max (0.0f, (float) getHeight() - 4.0f);

    const float titleH = std::min (l.H, 20.0f);
    l.laneTop = kTop + titleH;
    l.velH = std::min (l.H - titleH, 40.0f);
    l.velTop = kTop + l.H - l.velH;
    l.velBottom = l.velTop + l.velH;
    // Each height is clamped by what is left over, so a very short component shrinks the gap and
    // then the lanes toward zero, never below.
    const float gap = std::min (l.H - titleH - l.velH, 3.0f);
    l.lanesH = l.H - titleH - l.velH - gap;

    const float labelW = std::min (l.W, 46.0f);
    l.x0 = kLeft + labelW;
    l.tw = l.W - labelW;

    l.order = buildVisibleOrder();
    l.rowOfLane.fill (-1);
    for (size_t r = 0; r < l.order.size(); ++r)
        l.rowOfLane[(size_t) l.order[r]] = (int) r;

    // The order is never empty, because buildVisibleOrder falls back to all lanes, so this
    // division is always defined.
    l.rowH = l.lanesH / (float) l.order.size();
    // The note width is 1.8% of the time track, with a 4 px minimum: 9.8 px on a 546 px track.
    l.noteW = std::max (0.018f * l.tw, 4.0f);
    l.noteH = std::max (l.rowH - 3.0f, 0.0f);
    l.labelH = std::min (kMaxLabelH, std::max (0.5f * l.rowH, l.rowH - kLabelGap));
    l.axis = TimeAxis::axisFor (processor, l.x0, l.tw);
    return l;
}

// Among the hits in shown lanes (in the velocity strip: all of them; else: those whose row holds
// my), the id of the one nearest to mx, the first on a tie, if within reach.
std::optional<int> PianoRollView::hitNear (const Layout& l, int mx, int my, bool inVelocityStrip) const
{
    std::optional<int> best;
    // The reach is the starting best distance, so only hits within it can be returned.
    double bestDistance = inVelocityStrip ? kVelocityReach : kLaneReach;

    for (const auto& hit : processor.analysisResult.hits)
    {
        const int row = l.rowOf (hit);
        if (row < 0)
            continue;
        if (! inVelocityStrip && ! (l.rowTop (row) <= (float) my && (float) my <= l.rowTop (row) + l.rowH))
            continue;

        const double distance = std::abs ((double) l.barX (hit.time) - mx);
        // The second test accepts a first hit lying exactly at the reach. Later hits must be
        // strictly nearer to take over, so on a tie the earlier hit in the list wins.
        if (distance < bestDistance || (! best && distance <= bestDistance))
        {
            bestDistance = distance;
            best = hit.id;
        }
    }

    return best;
}

void PianoRollView::setVelocityFromY (const Layout& l, int hitId, int my)
{
    // Maps the pointer height to a velocity of 1 at velTop and 0 at velBottom; 20 px above
    // velBottom in a 40 px strip gives 0.5. A drag past the strip's edges passes values beyond
    // that range on to setHitVelocity. The max guards against division by zero when the strip has
    // no height.
    processor.setHitVelocity (hitId, (l.velBottom - (float) my) / std::max (l.velH, 1.0f));
    repaint();
}

//==============================================================================================
void PianoRollView::mouseDown (const juce::MouseEvent& e)
{
    const juce::ScopedLock lock (processor.stateLock);
    // Any earlier velocity drag ends on a new press, even one that startPress then takes over.
    velocityDragHitId = -1;

    if (HitViewMouse::startPress (*this, processor, e))
        return;

    const auto l = layout();
    const auto mx = (float) e.x;
    const auto my = (float) e.y;
    // The strip test excludes the label column (x must exceed x0) and uses a half-open height
    // range, so the strip's bottom edge does not count.
    const bool inVelocityStrip = mx >= kLeft && l.velTop <= my && my < l.velBottom && mx < kLeft + l.W && mx > l.x0;

    if (inVelocityStrip)
    {
        const auto id = hitNear (l, e.x, e.y, true);
        if (! id)
            return;

        // A right-click on a velocity bar goes to the same handler as a right-click on a lane bar.
        if (e.mods.isRightButtonDown())
        {
            HitViewMouse::pressOnHit (*this, e, *id);
            return;
        }

        // A left press on a bar selects it, sets its velocity to the pointer height at once and
        // starts a drag that mouseDrag continues.
        velocityDragHitId = *id;
        selectedHitId = *id;
        setVelocityFromY (l, *id, e.y);
        if (onSelectHit)
            onSelectHit (*id);
        return;
    }

    // In the lanes, a press near a hit goes to pressOnHit. A left press on empty track space
    // begins a pending press, which becomes a pan on drag or an added hit on release. Presses on
    // the label column do nothing.
    if (const auto id = hitNear (l, e.x, e.y, false))
        HitViewMouse::pressOnHit (*this, e, *id);
    else if (! e.mods.isRightButtonDown() && mx > l.x0)
        HitViewMouse::beginPendingPress (*this, processor, e);
}

void PianoRollView::mouseDrag (const juce::MouseEvent& e)
{
    const juce::ScopedLock lock (processor.stateLock);
    if (velocityDragHitId >= 0)
        setVelocityFromY (layout(), velocityDragHitId, e.y);
    else
        HitViewMouse::dragPendingPress (*this, processor, layout().axis, e);
}

void PianoRollView::mouseUp (const juce::MouseEvent& e)
{
    const juce::ScopedLock lock (processor.stateLock);
    // releasePendingPress reports whether the press ended as a click rather than a pan. Only then,
    // and only if an add handler is set, is a hit added in the row under the pointer.
    velocityDragHitId = -1;

    if (! HitViewMouse::releasePendingPress (*this) || ! onAddHit)
        return;

    const auto l = layout();
    const auto my = (float) e.y;

    for (size_t r = 0; r < l.order.size(); ++r)
    {
        if (l.rowTop ((int) r) <= my && my < l.rowTop ((int) r) + l.rowH)
        {
            // The time under the pointer is clamped to [0, loopSeconds]. A release outside every
            // row, for example over the velocity strip, adds nothing.
            onAddHit (TimeAxis::clampOr (l.axis.timeAt (e.x), 0.0, l.axis.loopSeconds), l.order[r]);
            return;
        }
    }
}

void PianoRollView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const juce::ScopedLock lock (processor.stateLock);
    TimeAxis::applyWheel (processor, layout().axis, e, wheel);
    repaint();
}

//==============================================================================================
void PianoRollView::paint (juce::Graphics& g)
{
    const juce::ScopedLock lock (processor.stateLock);
    const auto bounds = getLocalBounds();
    const auto l = layout();
    const bool hasRows = l.W > 0.0f && l.lanesH > 0.0f;

    // The lambda draws into the cached image only when contentKey or the size changes. It uses l,
    // which is captured by reference and lives until paint returns.
    content.draw (g, bounds, [this, &l, hasRows, bounds] (juce::Graphics& ig, juce::Rectangle<float> area)
    {
        SkeuoPanel::paintRecessedWell (ig, area, 4.0f);
        SkeuoPanel::paintSectionTitle (ig, bounds.withZeroOrigin(), "MIDI PIANO ROLL", "ZT-02");
        if (! hasRows)
            return;
        paintLanes (ig, l);
        TimeAxis::paintBeatGrid (ig, l.axis, processor.analysisResult.bpm, processor.exportOptions.division,
                                 l.laneTop, l.lanesH, { 0x0B, 0x17, 0x29, true });
        // The lanes use per-row spacing for the bar widths. The velocity strip mixes every row's
        // bars, so its widths are computed over all positions at once.
        paintHits (ig, l, barWidths (l, false));
        paintVelocityStrip (ig, l, barWidths (l, true));
    }, contentKey());

    // The zoom badge is painted outside the cache on every paint, and its area is kept in
    // zoomBadgeArea.
    zoomBadgeArea = hasRows ? TimeAxis::paintZoomBadge (g, { kLeft, l.laneTop, l.W, l.lanesH }, l.axis.zoom)
                            : juce::Rectangle<float>();
}

// A fingerprint of everything the cached content shows besides the size and scale.
int PianoRollView::contentKey() const
{
    // Mixes each value's bytes into a 64-bit hash by xor and then multiply. Values shorter than 8
    // bytes are zero-padded by the memcpy, and longer ones would contribute only their first 8
    // bytes.
    juce::uint64 h = 14695981039346656037ull;
    auto mix = [&h] (auto value)
    {
        juce::uint64 bits = 0;
        std::memcpy (&bits, &value, std::min (sizeof (value), sizeof (bits)));
        h = (h ^ bits) * 1099511628211ull;
    };

    const auto& r = processor.analysisResult;
    for (const auto& hit : r.hits)
    {
        mix (hit.id);
        mix (hit.time);
        mix (hit.velocity);
        // A hit's lane, suggestion and flag are packed into one int, so a change to any of them
        // changes the key.
        mix ((int) hit.inst | ((int) hit.suggestion << 8) | ((int) hit.flagged << 16));
    }
    for (const bool visible : processor.laneVisible)
        mix (visible);
    mix (r.duration);
    mix (r.monoAudio.size());
    mix (r.bpm);
    mix (processor.exportOptions.division);
    mix (processor.viewZoom);
    mix (processor.viewStart);
    mix (selectedHitId);
    // The 64-bit hash is folded to 32 bits by xoring its two halves.
    return (int) (h ^ (h >> 32));
}

std::vector<float> PianoRollView::barWidths (const Layout& l, bool oneRow) const
{
    const auto& hits = processor.analysisResult.hits;
    // Hits in hidden lanes keep noteW but are never drawn.
    std::vector<float> widths (hits.size(), l.noteW);

    struct Place
    {
        int row;
        float x;
        size_t hit;
    };
    std::vector<Place> places;
    places.reserve (hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        if (const int row = l.rowOf (hits[i]); row >= 0)
            places.push_back ({ oneRow ? 0 : row, l.barX (hits[i].time), i });

    // Sorting by row and then by x puts each row's bars side by side, so the nearest different
    // position is always the neighbouring group.
    std::sort (places.begin(), places.end(),
               [] (const Place& a, const Place& b) { return a.row != b.row ? a.row < b.row : a.x < b.x; });

    // Hits at the same position are drawn over each other whatever their width: only the nearest
    // different position on either side counts.
    for (size_t first = 0; first < places.size();)
    {
        size_t end = first + 1;
        while (end < places.size() && places[end].row == places[first].row && places[end].x == places[first].x)
            ++end;

        float spacing = std::numeric_limits<float>::infinity();
        if (first > 0 && places[first - 1].row == places[first].row)
            spacing = places[first].x - places[first - 1].x;
        if (end < places.size() && places[end].row == places[first].row)
            spacing = std::min (spacing, places[end].x - places[first].x);

        // Worked numbers with noteW 9.8: neighbours 5 px away give min(9.8, 4, 3) = 3; neighbours
        // 2 px away give min(9.8, 1.6, 0) = 0, raised to kMinBarW = 2. A lone position has
        // infinite spacing and keeps noteW.
        const float width = std::max (kMinBarW, std::min ({ l.noteW, kBarShare * spacing, spacing - kMinBarGap }));
        for (size_t i = first; i < end; ++i)
            widths[places[i].hit] = width;
        first = end;
    }

    return widths;
}

void PianoRollView::paintLanes (juce::Graphics& g, const Layout& l) const
{
    const auto labelFont = AppFonts::ui (l.labelH);

    for (size_t r = 0; r < l.order.size(); ++r)
    {
        const float y = l.rowTop ((int) r);

        // Every other row, starting with the first, gets a faint background.
        if (r % 2 == 0)
        {
            g.setColour (Theme::text.withAlpha ((juce::uint8) 0x08));
            g.fillRect (juce::Rectangle<float> (kLeft, y, l.W, l.rowH));
        }

        g.setColour (Theme::text.withAlpha ((juce::uint8) 0x73));
        g.setFont (labelFont);
        g.drawText (kTable[(size_t) l.order[r]].shortName, juce::Rectangle<float> (7.0f, y, 40.0f, l.rowH),
                    juce::Justification::centredLeft, true);

        g.setColour (HitLanes::laneColour (l.order[r]).withAlpha ((juce::uint8) 0x1F));
        // The lane's colour band starts at x = 50, the track's left edge, spans the track's width
        // and covers the middle 76% of the row.
        g.fillRect (juce::Rectangle<float> (50.0f, y + 0.12f * l.rowH, std::max (l.W - 46.0f, 0.0f), 0.76f * l.rowH));

        g.setColour (Theme::text.withAlpha ((juce::uint8) 0x0D));
        // The row separator is snapped to a whole pixel so that it stays one crisp line.
        g.fillRect (juce::Rectangle<float> (kLeft, (float) (int) (y + l.rowH), l.W, 1.0f));
    }
}

// Bars wholly outside the area being repainted are passed over: the clip would remove every pixel
// of them, and with thousands of hits zoomed in, most of them are.
void PianoRollView::paintHits (juce::Graphics& g, const Layout& l, const std::vector<float>& widths) const
{
    const auto visible = g.getClipBounds().toFloat().expanded (2.0f);
    const auto& hits = processor.analysisResult.hits;

    for (size_t i = 0; i < hits.size(); ++i)
    {
        const auto& hit = hits[i];
        const int row = l.rowOf (hit);
        if (row < 0)
            continue;

        const auto colour = HitLanes::laneColour (HitLanes::shownLane (hit));
        const juce::Rectangle<float> bar (l.barX (hit.time), l.rowTop (row) + 1.5f, widths[i], l.noteH);
        if (! visible.intersects (bar))
            continue;
        // Opacity rises with velocity from the base, clamped to [0, 1]. An unflagged hit at
        // velocity 1 gets 0.95 and a flagged one 0.75, so flagged hits look fainter and also get
        // an outline in their lane colour.
        const double base = hit.flagged ? 0.35 : 0.55;

        g.setColour (colour.withAlpha ((float) TimeAxis::clampOr (base + 0.4 * hit.velocity, 0.0, 1.0)));
        fillSmallRoundedRect (g, bar, 1.5f);

        if (hit.id == selectedHitId)
        {
            g.setColour (Theme::text);
            outlineSmallRoundedRect (g, bar.expanded (1.0f), 1.5f, 1.2f);
        }

        if (hit.flagged)
        {
            g.setColour (colour);
            outlineSmallRoundedRect (g, bar, 1.5f, 0.8f);
        }
    }
}

void PianoRollView::paintVelocityStrip (juce::Graphics& g, const Layout& l, const std::vector<float>& widths) const
{
    g.setColour (Theme::text.withAlpha ((juce::uint8) 0x08));
    g.fillRect (juce::Rectangle<float> (kLeft, l.velTop, l.W, l.velH));

    g.setColour (Theme::text.withAlpha ((juce::uint8) 0x4C));
    g.setFont (AppFonts::ui (9.0f));
    g.drawText ("VEL", juce::Rectangle<float> (7.0f, l.velTop, 40.0f, l.velH), juce::Justification::centredLeft, true);

    g.setColour (Theme::text.withAlpha ((juce::uint8) 0x0F));
    // Guide lines at the strip's top and at the 25%, 50% and 75% velocity heights, each snapped to
    // a whole pixel.
    for (const float y : { l.velTop, l.velBottom - 0.25f * l.velH, l.velBottom - 0.5f * l.velH,
                           l.velBottom - 0.75f * l.velH })
        g.fillRect (juce::Rectangle<float> (kLeft, (float) (int) y, l.W, 1.0f));

    const auto visible = g.getClipBounds().toFloat().expanded (2.0f);

    const auto& hits = processor.analysisResult.hits;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const auto& hit = hits[i];
        if (l.rowOf (hit) < 0)
            continue;

        const bool selected = hit.id == selectedHitId;
        // A velocity of 0.5 in a 40 px strip gives a 20 px bar. The 1.5 px minimum keeps
        // zero-velocity hits visible and clickable.
        const float barH = std::max ((float) TimeAxis::clampOr (hit.velocity, 0.0, 1.0) * l.velH, 1.5f);
        const juce::Rectangle<float> bar (l.barX (hit.time), l.velBottom - barH, widths[i], barH);
        if (! visible.intersects (bar))
            continue;

        g.setColour (HitLanes::laneColour (HitLanes::shownLane (hit)).withAlpha ((juce::uint8) (selected ? 0xF2 : 0x8C)));
        fillSmallRoundedRect (g, bar, 1.0f);

        if (selected)
        {
            g.setColour (Theme::text);
            outlineSmallRoundedRect (g, bar.expanded (1.0f), 1.0f, 1.2f);
        }
    }
}

//==============================================================================================
bool PianoRollView::refreshFromProcessor()
{
    const juce::ScopedLock lock (processor.stateLock);
    const int count = (int) processor.analysisResult.hits.size();
    const auto mask = processor.laneVisibleMask();

    // Changes are detected only through the hit count, the lane mask and the two view values.
    // While an analysis runs the view repaints on every tick regardless.
    const bool unchanged = count == lastHitCount && mask == lastLaneMask && processor.viewZoom == lastViewZoom
                           && processor.viewStart == lastViewStart;

    if (unchanged && ! processor.analysing.load())
        return false;

    lastHitCount = count;
    lastLaneMask = mask;
    lastViewZoom = processor.viewZoom;
    lastViewStart = processor.viewStart;
    repaint();
    return true;
}

void PianoRollView::timerCallback()
{
    refreshFromProcessor();
}
