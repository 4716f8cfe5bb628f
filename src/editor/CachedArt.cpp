#include "editor/CachedArt.h"

#include <algorithm>
#include <cmath>

void CachedArt::draw (juce::Graphics& g, juce::Rectangle<int> bounds, const Painter& paint, int variant)
{
    if (bounds.isEmpty())
        return;

    // Rendered at the pixel scale of the context, so the image lands one to one on the display; a
    // scale no image can follow is drawn directly.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float longerSide = scale * (float) std::max (bounds.getWidth(), bounds.getHeight());
    if (! (scale > 0.0f && longerSide <= 16384.0f))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (bounds.getPosition());
        paint (g, bounds.withZeroOrigin().toFloat());
        return;
    }

    if (! image.isValid() || bounds != imageBounds || scale != imageScale || variant != imageVariant)
    {
        image = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) bounds.getWidth() * scale),
                             (int) std::ceil ((float) bounds.getHeight() * scale), true);
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        paint (ig, bounds.withZeroOrigin().toFloat());
        imageBounds = bounds;
        imageScale = scale;
        imageVariant = variant;
    }

    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale)
                                       .translated ((float) bounds.getX(), (float) bounds.getY()));
}
