#include "editor/CachedWell.h"

#include "look/SkeuoPanel.h"

#include <algorithm>
#include <cmath>

void CachedWell::draw (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.isEmpty())
        return;

    // Rendered at the pixel scale of the context, so the image lands one to one on the display; a
    // scale no image can follow is drawn directly.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float longerSide = scale * (float) std::max (bounds.getWidth(), bounds.getHeight());
    if (! (scale > 0.0f && longerSide <= 16384.0f))
    {
        SkeuoPanel::paintRecessedWell (g, bounds.toFloat(), corner);
        return;
    }

    if (! image.isValid() || bounds != imageBounds || scale != imageScale)
    {
        image = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) bounds.getWidth() * scale),
                             (int) std::ceil ((float) bounds.getHeight() * scale), true);
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        SkeuoPanel::paintRecessedWell (ig, bounds.withZeroOrigin().toFloat(), corner);
        imageBounds = bounds;
        imageScale = scale;
    }

    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale)
                                       .translated ((float) bounds.getX(), (float) bounds.getY()));
}
