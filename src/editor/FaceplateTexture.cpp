/*
 * Renders the wear overlay into one image in two passes. First come raw pixel writes at the full
 * 2560 x 1720 size: the grain, then speckles over some grain pixels. Then vector marks are drawn
 * under a 2x transform, so they are placed in 1280 x 860 canvas units. One Random, seeded with a
 * fixed value, is drawn from in a fixed order, so reordering the layers or changing how many
 * numbers any layer draws changes every layer after it.
 */
#include "editor/FaceplateTexture.h"

#include <cmath>
#include <vector>

namespace FaceplateTexture
{
namespace
{
// Canvas units, as used by the vector layers; the transform in render maps them onto image pixels.
constexpr float kCanvasW = 1280.0f;
constexpr float kCanvasH = 860.0f;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

// Pixels are replaced, not blended: the grain and speckles are the image's first layer.
void setPixel (const juce::Image::BitmapData& bits, int x, int y, juce::Colour c)
{
    // The colour's ARGB replaces the pixel outright, with no blending with what was there.
    reinterpret_cast<juce::PixelARGB*> (bits.getPixelPointer (x, y))->set (c.getPixelARGB());
}

std::vector<float> rowNoise (juce::Random& rng)
{
    std::vector<float> row ((size_t) kHeight);
    float acc = 0.0f;
    for (auto& r : row)
    {
        acc = acc * 0.85f + (rng.nextFloat() - 0.5f) * 0.9f;
        r = acc;
    }
    return row;
}

void brushedGrain (const juce::Image::BitmapData& bits, const std::vector<float>& row, juce::Random& rng)
{
    for (int y = 0; y < kHeight; ++y)
    {
        float col = 0.0f;
        for (int x = 0; x < kWidth; ++x)
        {
            // A leaky sum along the row (0.9 per pixel), restarted on each row, gives short
            // streaks running in x.
            col = col * 0.9f + (rng.nextFloat() - 0.5f) * 0.6f;
            const float v = row[(size_t) y] * 0.55f + col * 0.75f;
            // Alpha reaches its 0.075 cap once |v| passes about 1.36 (0.075 / 0.055); dark pixels
            // get 1.6 times the alpha of light ones, at most 0.12.
            const float a = std::min (0.075f, std::abs (v) * 0.055f);
            setPixel (bits, x, y, v > 0.0f ? juce::Colours::white.withAlpha (a) : juce::Colours::black.withAlpha (a * 1.6f));
        }
    }
}

void speckles (const juce::Image::BitmapData& bits, juce::Random& rng)
{
    // kSpeckles is 2560 x 1720 / 700 = 6290 in integer arithmetic; a speckle can land on one
    // already drawn.
    for (int i = 0; i < kSpeckles; ++i)
    {
        const int x = rng.nextInt (kWidth);
        const int y = rng.nextInt (kHeight);
        const float p = rng.nextFloat();
        const float q = rng.nextFloat();
        // About 70 % of speckles are dark, at alpha 0.35 to 0.65; the rest are faint light ones at
        // 0.08 to 0.18.
        setPixel (bits, x, y, p < 0.7f ? juce::Colours::black.withAlpha (0.35f + 0.3f * q)
                                       : juce::Colours::white.withAlpha (0.08f + 0.1f * q));
    }
}

void bottomGrime (juce::Graphics& g)
{
    // The gradient is transparent until y 533.2 and reaches its colour at the canvas bottom, 860;
    // the strip of the fill from 516 down to 533.2 takes the start colour, which is transparent.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 533.2f,
                                             juce::Colour (0x6B120B04), 0.0f, 860.0f, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 516.0f, 1280.0f, 344.0f));
}

void blotches (juce::Graphics& g, juce::Random& rng)
{
    for (int i = 0; i < 14; ++i)
    {
        const float cx = kCanvasW * rng.nextFloat();
        const float cy = kCanvasH * rng.nextFloat();
        const float r = 25.0f + 90.0f * rng.nextFloat();
        const bool warm = rng.nextBool();
        const float a = 0.05f + 0.07f * rng.nextFloat();
        const auto rgb = warm ? juce::Colour (0xFF6B3A10) : juce::Colours::black;
        // A radial gradient that fades to zero at distance r, which the 2r x 1.5r ellipse reaches
        // only at its left and right ends.
        g.setGradientFill (juce::ColourGradient (rgb.withAlpha (a), cx, cy, rgb.withAlpha (0.0f), cx + r, cy, true));
        g.fillEllipse (cx - r, cy - 0.75f * r, 2.0f * r, 1.5f * r);
    }
}

void scratches (juce::Graphics& g, juce::Random& rng)
{
    for (int i = 0; i < 140; ++i)
    {
        const float x0 = kCanvasW * rng.nextFloat();
        const float y0 = kCanvasH * rng.nextFloat();
        const float l1 = rng.nextFloat();
        const float l2 = rng.nextFloat();
        // Multiplying two uniform numbers favours short scratches: lengths run from 12 to 272,
        // with an average of 12 + 260 / 4 = 77.
        const float length = 12.0f + 260.0f * l1 * l2;
        const float base = rng.nextFloat();
        const bool steep = rng.nextFloat() < 0.25f;
        const bool light = rng.nextFloat() < 0.65f;
        // Within 0.45 radians of horizontal, shifted by 1.4 radians for the quarter of scratches
        // that are steep.
        const float angle = (base - 0.5f) * 0.9f + (steep ? 1.4f : 0.0f);
        const auto colour = light ? juce::Colours::white.withAlpha (0.045f + 0.1f * rng.nextFloat())
                                  : juce::Colours::black.withAlpha (0.25f);
        const float thickness = 0.5f + 0.5f * rng.nextFloat();
        const float x1 = x0 + length * std::cos (angle);
        const float y1 = y0 + length * std::sin (angle);
        g.setColour (colour);
        g.drawLine (x0, y0, x1, y1, thickness);
        if (rng.nextFloat() < 0.3f)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
            g.drawLine (x0, y0 + 0.9f, x1, y1 + 0.9f, 0.5f);
        }
    }
}

void edgeWear (juce::Graphics& g, juce::Random& rng)
{
    for (int i = 0; i < 90; ++i)
    {
        const bool horizontal = rng.nextBool();
        const float t = rng.nextFloat();
        const float d = 10.0f + 4.0f * rng.nextFloat();
        const bool side = rng.nextBool();
        const float s = rng.nextFloat();
        const float u = rng.nextFloat();
        const float a = 0.1f + 0.18f * rng.nextFloat();
        const float along = 1.5f + 7.0f * s;
        const float across = 0.8f + 1.8f * u;
        // Each mark sits 10 to 14 units in from one canvas edge; side picks the top or left edge
        // against the bottom or right one, and the longer side of the mark runs along that edge.
        const auto mark = horizontal
                              ? juce::Rectangle<float> (kCanvasW * t, side ? d : kCanvasH - d, along, across)
                              : juce::Rectangle<float> (side ? d : kCanvasW - d, kCanvasH * t, across, along);
        g.setColour (juce::Colour (0xFF9A917A).withAlpha (a));
        g.fillRect (mark);
    }
}

void gouges (juce::Graphics& g, juce::Random& rng)
{
    for (int i = 0; i < 18; ++i)
    {
        const float x = kCanvasW * rng.nextFloat();
        const float y = kCanvasH * rng.nextFloat();
        const float length = 6.0f + 22.0f * rng.nextFloat();
        const float angle = kTwoPi * rng.nextFloat();
        const float x1 = x + length * std::cos (angle);
        const float y1 = y + length * std::sin (angle);
        // Each gouge is a dark cut with a faint light line offset by (0.7, 0.9) beside it.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.drawLine (x, y, x1, y1, 1.3f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x21));
        g.drawLine (x + 0.7f, y + 0.9f, x1 + 0.7f, y1 + 0.9f, 0.6f);
    }
}
} // namespace

juce::Image render()
{
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    juce::Random rng (5151);
    const auto row = rowNoise (rng);
    {
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        brushedGrain (bits, row, rng);
        speckles (bits, rng);
    }
    juce::Graphics g (image);
    // Scale 2 maps the 1280 x 860 canvas units onto the 2560 x 1720 image.
    g.addTransform (juce::AffineTransform::scale (2.0f));
    bottomGrime (g);
    blotches (g, rng);
    scratches (g, rng);
    edgeWear (g, rng);
    gouges (g, rng);
    return image;
}
} // namespace FaceplateTexture
