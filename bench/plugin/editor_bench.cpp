// The main editor: opening it (construction and first paint, which renders the faceplate texture,
// the wordmark and the static faceplate), and one full repaint of the whole canvas with all its
// panels at 100 % and 200 %, idle and while an analysis runs. While analysing, the processor tells
// the editor every 33 ms and only the loop panel repaints: "analysing tick" is that repaint.

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
struct Juce
{
    juce::ScopedJuceInitialiser_GUI init;
};

struct Fixture
{
    Fixture()
    {
        static Juce juce;
        processor.prepareToPlay (48000.0, 512);
        processor.applyGrooveData (processor.factoryGrooves.at (0));
    }

    TolvoAudioProcessor processor;
};

juce::Image canvasImage (float scale)
{
    return { juce::Image::ARGB, juce::roundToInt (1280 * scale), juce::roundToInt (860 * scale), true };
}

void paintRegion (TolvoAudioProcessorEditor& editor, juce::Image& image, float scale, juce::Rectangle<int> region)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (region);
    editor.paintEntireComponent (g, true);
}

void BM_EditorOpen (benchmark::State& state)
{
    Fixture f;
    auto image = canvasImage (1.0f);
    for (auto _ : state)
    {
        TolvoAudioProcessorEditor editor (f.processor);
        paintRegion (editor, image, 1.0f, editor.getLocalBounds());
        benchmark::ClobberMemory();
    }
}

void BM_EditorRepaint (benchmark::State& state)
{
    Fixture f;
    const float scale = (float) state.range (0);
    const bool analysing = state.range (1) != 0;
    const bool tickOnly = state.range (2) != 0;
    f.processor.analysing = analysing;
    f.processor.progress = 0.4f;

    TolvoAudioProcessorEditor editor (f.processor);
    auto image = canvasImage (scale);
    paintRegion (editor, image, scale, editor.getLocalBounds()); // first paint: the static art is cached
    const auto region = tickOnly ? editor.loopPanel.getBounds() : editor.getLocalBounds();

    for (auto _ : state)
    {
        paintRegion (editor, image, scale, region);
        benchmark::ClobberMemory();
    }
    f.processor.analysing = false;
}
} // namespace

BENCHMARK (BM_EditorOpen)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_EditorRepaint)
    ->ArgNames ({ "scale", "analysing", "tickOnly" })
    ->Args ({ 1, 0, 0 })
    ->Args ({ 2, 0, 0 })
    ->Args ({ 1, 1, 0 })
    ->Args ({ 2, 1, 0 })
    ->Args ({ 1, 1, 1 })
    ->Args ({ 2, 1, 1 })
    ->Unit (benchmark::kMillisecond);
