/*
 * Paints the hardware look with fixed recipes: plates, filler plates, screen wells, screws and
 * section titles drawn straight into a Graphics, plus a sprayed wordmark rendered into a new
 * image. Random detail comes only from a juce::Random seeded by the caller. The screw's seed and
 * the wordmark's generator are consumed in a fixed order, so equal arguments repeat the same
 * pattern. Every painter except the screw, title and wordmark draws nothing for a rectangle with
 * no area.
 */
#include "look/SkeuoPanel.h"

#include "look/AppFonts.h"
#include "look/Shades.h"
#include "look/Theme.h"

#include <algorithm>

namespace SkeuoPanel
{
namespace
{
using namespace Shades;

juce::Path roundedRectangle (juce::Rectangle<float> r, float cornerRadius)
{
    juce::Path p;
    p.addRoundedRectangle (r, cornerRadius);
    return p;
}

bool isEmpty (juce::Rectangle<float> r)
{
    return r.getWidth() <= 0.0f || r.getHeight() <= 0.0f;
}

void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

void paintPanel (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour base,
                 float rimAlpha, float rimThickness)
{
    if (isEmpty (r))
        return;

    {
        juce::Graphics::ScopedSaveState clipped (g);
        // Clipping to the rounded outline lets the sheen and vignette be plain rectangle fills yet
        // take the panel's corners. The saved state ends before the edge lines and rim, which are
        // drawn unclipped.
        g.reduceClipRegion (roundedRectangle (r, cornerRadius));

        g.setColour (base);
        g.fillRect (r);

        // Sheen over the upper half.
        g.setGradientFill (juce::ColourGradient (atAlpha (white, 0x0D), r.getX(), r.getY(), transparentWhite,
                                                 r.getX(), r.getY() + r.getHeight() / 2.0f, false));
        g.fillRect (r);

        // Vignette: darker towards the corners.
        juce::ColourGradient vignette (transparentBlack, r.getCentre(), atAlpha (black, 0x8C), r.getTopLeft(),
                                       true);
        // The radial vignette runs from the centre to the top-left corner's distance. This stop
        // keeps the inner 60 % clear, so only the outer part darkens towards the corners.
        vignette.addColour (0.6, transparentBlack);
        g.setGradientFill (vignette);
        g.fillRect (r);
    }

    g.setColour (atAlpha (white, 0x29));
    // The light top line and dark bottom line stop a corner radius short of each side, so they do
    // not run across the rounded corners.
    g.drawLine (r.getX() + cornerRadius, r.getY() + 1.0f, r.getRight() - cornerRadius, r.getY() + 1.0f, 1.2f);
    g.setColour (atAlpha (black, 0x66));
    g.drawLine (r.getX() + cornerRadius, r.getBottom() - 1.0f, r.getRight() - cornerRadius, r.getBottom() - 1.0f,
                1.2f);

    g.setColour (withAlphaFraction (Theme::accent, rimAlpha));
    // The rim is inset one pixel so the stroke stays inside r; rimAlpha is a 0..1 fraction that is
    // clamped.
    g.drawRoundedRectangle (r.reduced (1.0f), cornerRadius, rimThickness);
}

void paintFillerPlate (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius)
{
    if (isEmpty (r))
        return;

    g.setColour (atAlpha (black, 0x59));
    // The shadow is the same rounded shape shifted 1.5 down and drawn first, so only a sliver
    // shows below the plate.
    g.fillRoundedRectangle (r.translated (0.0f, 1.5f), cornerRadius);

    g.setGradientFill (juce::ColourGradient (atAlpha (Theme::fillerPlate.brighter (0.1f), 0xC7), r.getTopLeft(),
                                             atAlpha (Theme::fillerPlate.darker (0.55f), 0xC7),
                                             r.getBottomRight(), false));
    g.fillRoundedRectangle (r, cornerRadius);

    g.setColour (atAlpha (white, 0x24));
    g.drawRoundedRectangle (r.reduced (0.5f), cornerRadius, 1.0f);
}

void paintRecessedWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius)
{
    if (isEmpty (r))
        return;

    const auto well = roundedRectangle (r, cornerRadius);
    g.setColour (Theme::background);
    g.fillPath (well);

    juce::Graphics::ScopedSaveState clipped (g);
    // The dark corner shade is a rectangle fill clipped to the well's shape; the clip lasts to the
    // end of the function.
    g.reduceClipRegion (well);

    g.setGradientFill (juce::ColourGradient (atAlpha (black, 0x99), r.getTopLeft(), transparentBlack,
                                             r.getCentre(), true));
    g.fillRect (r);

    g.setColour (atAlpha (black, 0x80));
    g.drawRoundedRectangle (r.reduced (0.5f), cornerRadius, 1.4f);

    // Graticule: five rows and three columns, the centre ones brighter.
    for (int k = 1; k <= 5; ++k)
    {
        // Row k sits at k/6 of the height and column k at k/4 of the width, truncated to whole
        // pixels so the 1-pixel lines stay crisp. A 60-high well gets rows at 10, 20, 30, 40 and
        // 50 below its top, with the third row (30) brighter.
        const auto y = (int) (r.getY() + r.getHeight() * (float) k / 6.0f);
        g.setColour (atAlpha (Theme::text, k == 3 ? 0x1A : 0x0B));
        if (r.getRight() > r.getX())
            g.fillRect (juce::Rectangle<float> (r.getX(), (float) y, r.getWidth(), 1.0f));
    }
    for (int k = 1; k <= 3; ++k)
    {
        const auto x = (int) (r.getX() + r.getWidth() * (float) k / 4.0f);
        g.setColour (atAlpha (Theme::text, k == 2 ? 0x1A : 0x0B));
        if (r.getBottom() > r.getY())
            g.fillRect (juce::Rectangle<float> ((float) x, r.getY(), 1.0f, r.getHeight()));
    }
}

void paintScrew (juce::Graphics& g, juce::Point<float> centre, float radius, int seed)
{
    const auto cx = centre.x, cy = centre.y;

    g.setColour (atAlpha (black, 0x99));
    // The shadow disc is widened by one pixel on each side and shifted one pixel down, so it shows
    // around the head's lower edge.
    g.fillEllipse (cx - radius - 1.0f, cy - radius, 2.0f * radius + 2.0f, 2.0f * radius + 2.0f);

    const juce::Rectangle<float> head (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF8A8676), cx - 0.5f * radius, cy - 0.5f * radius,
                                             juce::Colour (0xFF26241F), cx + 0.7f * radius, cy + 0.7f * radius, true));
    g.fillEllipse (head);

    g.setColour (atAlpha (black, 0x8C));
    g.drawEllipse (head, 0.25f * radius);

    // The slot's angle depends on the seed only; the multiplication wraps as a 32-bit integer.
    const auto mixedSeed = (juce::int32) ((juce::uint32) seed * 7919u + 13u);
    // The seed is mixed before seeding, so neighbouring seeds give unrelated angles. A seed of 1
    // gives 1 × 7919 + 13 = 7932.
    juce::Random random ((juce::int64) mixedSeed);
    // A half turn covers every slot position, since the slot looks the same rotated by pi.
    const auto angle = random.nextFloat() * juce::MathConstants<float>::pi;
    const auto rotation = juce::AffineTransform::rotation (angle, cx, cy);

    juce::Path slot;
    slot.addRectangle (cx - 0.78f * radius, cy - 0.16f * radius, 1.56f * radius, 0.32f * radius);
    g.setColour (atAlpha (black, 0xD9));
    g.fillPath (slot, rotation);

    juce::Path highlight;
    highlight.addRectangle (cx - 0.78f * radius, cy + 0.16f * radius, 1.56f * radius, 0.1f * radius);
    g.setColour (atAlpha (white, 0x2E));
    g.fillPath (highlight, rotation);
}

void paintSectionTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                        const juce::String& subtitle)
{
    g.setColour (Theme::accent);
    g.setFont (AppFonts::heading (13.0f));
    // The title takes the left part of the area from 12 in, leaving the right-hand 46 pixels for
    // the subtitle, which is right-aligned in a 34-wide box ending 12 short of the edge. The rule
    // 22 pixels down spans the same 12-pixel margins.
    g.drawText (title, juce::Rectangle<int> (area.getX() + 12, area.getY() + 5, area.getWidth() - 60, 16),
                juce::Justification::topLeft, true);

    g.setColour (atAlpha (Theme::text, 0x4C));
    g.setFont (AppFonts::industrial (10.0f));
    g.drawText (subtitle, juce::Rectangle<int> (area.getRight() - 46, area.getY() + 6, 34, 14),
                juce::Justification::centredRight, true);

    const auto ruleLeft = area.getX() + 12, ruleRight = area.getRight() - 12;
    g.setColour (atAlpha (Theme::accent, 0x40));
    // An area 24 pixels wide or less leaves no room between the margins, so no rule is drawn.
    if (ruleRight > ruleLeft)
        g.fillRect (ruleLeft, area.getY() + 22, ruleRight - ruleLeft, 1);
}

namespace
{
// The sprayed wordmark in its steps; `rng` runs through overspray, grain and drips in that order.
struct Spray
{
    juce::Graphics& g;
    const juce::Path& letters;
    const std::vector<juce::Point<float>>& outline;
    juce::Rectangle<float> bounds;
    juce::Colour colour;
    juce::Random& rng;

    // Seven strokes from width 17.8 down to 3.4, all at a very low alpha. Their overlap makes the
    // halo densest right at the letters and fading outwards.
    void glow() const
    {
        g.setColour (atAlpha (colour, 0x07));
        for (int k = 6; k >= 0; --k)
            g.strokePath (letters, juce::PathStrokeType (3.4f + 2.4f * (float) k, juce::PathStrokeType::curved,
                                                         juce::PathStrokeType::rounded));
    }

    void overspray() const
    {
        // 420 dots are sprayed around randomly chosen outline points. Each dot takes five draws
        // from rng in a fixed order, so the drips and grain that follow depend on this count.
        for (int i = 0; i < 420; ++i)
        {
            const auto& p = outline[(size_t) rng.nextInt ((int) outline.size())];
            const auto a = rng.nextFloat() * juce::MathConstants<float>::twoPi;
            // Raising a uniform value to a power clusters it near zero. Most dots land close to
            // the outline (distance up to 20) and most are small (radius 0.35 to 2.15).
            const auto d = 20.0f * std::pow (rng.nextFloat(), 2.2f);
            const auto s = 0.35f + 1.8f * std::pow (rng.nextFloat(), 3.0f);
            const auto alpha = 0.25f + 0.6f * rng.nextFloat();
            g.setColour (withAlphaFraction (colour, alpha));
            fillCircle (g, p.x + d * std::cos (a), p.y + d * std::sin (a), s);
        }
    }

    void body() const
    {
        g.setColour (atAlpha (black, 0x73));
        // A dark copy offset down and right is drawn under the letters as a drop shadow before the
        // gradient body.
        g.fillPath (letters, juce::AffineTransform::translation (1.5f, 2.0f));
        g.setGradientFill (juce::ColourGradient (colour.brighter (0.12f), 0.0f, bounds.getY(), colour.darker (0.1f), 0.0f,
                                                 bounds.getBottom(), false));
        g.fillPath (letters);
    }

    void grain() const
    {
        for (int i = 0; i < 260; ++i)
        {
            const auto x = bounds.getX() + rng.nextFloat() * bounds.getWidth();
            const auto y = bounds.getY() + rng.nextFloat() * bounds.getHeight();
            // Points outside the letters are skipped, but their random draws are already spent, so
            // the sequence stays fixed whatever the letter shapes.
            if (! letters.contains (x, y))
                continue;
            const auto alpha = 0.1f + 0.22f * rng.nextFloat();
            const auto radius = 0.3f + 0.9f * rng.nextFloat();
            g.setColour (withAlphaFraction (black, alpha));
            fillCircle (g, x, y, radius);
        }
    }

    // Points on the lower edges of the letters' strokes, left to right.
    std::vector<juce::Point<float>> dripSources() const
    {
        // Only the lowest 22 % of the letters' bounds can start drips. A point qualifies when the
        // spot 2 pixels above it is inside a letter, which marks it as a bottom edge.
        const auto bandTop = bounds.getY() + bounds.getHeight() - 0.22f * bounds.getHeight();
        std::vector<juce::Point<float>> sources;
        for (const auto& p : outline)
            if (p.y >= bandTop && letters.contains (p.x, p.y - 2.0f))
                sources.push_back (p);
        // The stable sort keeps outline order among points of equal x, so the same letters always
        // give the same source order.
        std::stable_sort (sources.begin(), sources.end(), [] (auto a, auto b) { return a.x < b.x; });
        return sources;
    }

    void drips() const
    {
        const auto dripColour = colour.darker (0.04f);
        auto lastX = -100.0f;
        for (const auto& p : dripSources())
        {
            // The distance test comes first, so rng is only consumed for sources at least 26
            // pixels right of the last drip. About one in six of those gets a drip. lastX starts
            // at −100, so the first source always passes the distance test.
            if (p.x - lastX < 26.0f || rng.nextFloat() > 0.16f)
                continue;
            lastX = p.x;
            const auto length = 9.0f + 22.0f * rng.nextFloat();
            const auto w = 1.7f + 1.6f * rng.nextFloat();
            g.setColour (dripColour);
            // Each drip is a rounded bar starting 2 pixels inside the letter. A wider blob sits at
            // its end, and a small highlight is drawn on the blob.
            g.fillRoundedRectangle (p.x - w / 2.0f, p.y - 2.0f, w, length, w / 2.0f);
            g.fillEllipse (p.x - 0.95f * w, p.y + length - 1.1f * w, 1.9f * w, 2.3f * w);
            g.setColour (atAlpha (white, 0x38));
            g.fillEllipse (p.x - 0.45f * w, p.y + length - 0.6f * w, 0.55f * w, 0.7f * w);
        }
    }
};

std::vector<juce::Point<float>> flattenedPoints (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::PathFlatteningIterator it (path);
    // The flattened path's segment end points serve as the letters' outline points.
    while (it.next())
        points.emplace_back (it.x2, it.y2);
    return points;
}
} // namespace

juce::Image createSprayWordmark (const juce::String& text, const juce::Font& font, juce::Colour colour, int width,
                                 int height, float scale, int seed, bool /*unused: one look only*/)
{
    // The image is at least 1 × 1 pixel. For example, width 200 at scale 2 gives 400 pixels, and
    // all later drawing is in the unscaled units.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, (int) std::lround ((float) width * scale)),
                       juce::jmax (1, (int) std::lround ((float) height * scale)), true);

    juce::GlyphArrangement layout;
    // The text is fitted on one line into the width less 8 on each side, 60 high at y = 6, with no
    // horizontal squashing allowed.
    layout.addFittedText (font, text, 8.0f, 6.0f, (float) width - 16.0f, 60.0f, juce::Justification::centred, 1, 1.0f);
    juce::Path letters;
    layout.createPath (letters);

    const auto outline = flattenedPoints (letters);
    // Text that yields no outline returns the image blank and transparent.
    if (outline.empty())
        return image;

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // The steps run in this order: glow, overspray, body, grain, drips. Overspray lies under the
    // body, and grain and drips over it. The shared rng is consumed by overspray, grain and drips
    // in turn.
    juce::Random rng (seed);
    const Spray spray { g, letters, outline, letters.getBounds(), colour, rng };
    spray.glow();
    spray.overspray();
    spray.body();
    spray.grain();
    spray.drips();
    return image;
}
} // namespace SkeuoPanel
