#include "editor/ZoomableEditor.h"

#include "editor/EditorZoom.h"
#include "look/Theme.h"

#include <algorithm>
#include <cmath>
#include <limits>

ZoomableEditor::ZoomableEditor (juce::AudioProcessor& p, std::unique_ptr<Content> c)
    : juce::AudioProcessorEditor (p),
      content (std::move (c)),
      background (Theme::background),
      baseWidth (std::max (content->getWidth(), 1)),
      baseHeight (std::max (content->getHeight(), 1))
{
    setOpaque (true);
    content->setTopLeftPosition (0, 0);
    addAndMakeVisible (*content);

    setResizable (true, false);
    setResizeLimits (baseWidth * EditorZoom::kMinPercent / 100, baseHeight * EditorZoom::kMinPercent / 100,
                     baseWidth * EditorZoom::kMaxPercent / 100, baseHeight * EditorZoom::kMaxPercent / 100);
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);

    const int pct = std::clamp (EditorZoom::initialPercent (content->getSavedZoomPercent(),
                                                            content->getDefaultZoomPercent(), baseWidth, baseHeight),
                                EditorZoom::kMinPercent, EditorZoom::kMaxPercent);
    setBounds (getX(), getY(), baseWidth * pct / 100, baseHeight * pct / 100);
    ready = true;
}

// The canvas goes first: it may still refer to the editor part while it is torn down.
ZoomableEditor::~ZoomableEditor()
{
    content.reset();
}

void ZoomableEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void ZoomableEditor::resized()
{
    const float sx = (float) getWidth() / (float) baseWidth;
    const float sy = (float) getHeight() / (float) baseHeight;

    // Scales that disagree by more than a pixel on the longer side mean a window of another shape:
    // the smaller one keeps the whole canvas visible. Otherwise the larger hides the rounding.
    const bool shapesDiffer = (float) std::max (baseWidth, baseHeight) * std::abs (sx - sy) > 1.0f;
    const float s = shapesDiffer ? std::min (sx, sy) : std::max (sx, sy);

    if (! (s > 0.0f))
        return;

    content->setTransform (juce::AffineTransform::scale (s));

    // The percent is not limited, but an absurd window size must not overflow the conversion.
    const double rounded = std::nearbyint (s * 100.0f);
    const int percent = (int) std::min (rounded, (double) std::numeric_limits<int>::max());

    if (percent != lastPercent)
    {
        lastPercent = percent;
        content->zoomChanged (percent, ready);
    }
}

std::vector<int> ZoomableEditor::offeredSteps() const
{
    return EditorZoom::stepsThatFit (EditorZoom::userAreaFor (*this), lastPercent, baseWidth, baseHeight);
}
