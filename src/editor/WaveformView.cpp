#include "editor/WaveformView.h"

// Placeholder so the loop panel can be built against the view; the drawing and the mouse follow.
WaveformView::WaveformView (TolvoAudioProcessor& p) : processor (p) {}
WaveformView::~WaveformView() = default;

void WaveformView::mouseDown (const juce::MouseEvent&) {}
void WaveformView::mouseDrag (const juce::MouseEvent&) {}
void WaveformView::mouseUp (const juce::MouseEvent&) {}
void WaveformView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
void WaveformView::paint (juce::Graphics&) {}
void WaveformView::paintAnalysingOverlay (juce::Graphics&, juce::Rectangle<float>) {}
void WaveformView::timerCallback() {}
