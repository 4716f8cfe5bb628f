// The hardware look's painters, each at the size the editor draws it: the sprayed wordmark, rendered
// once per editor, and the plate, well, filler plate, screw and title painters, which run in paint.

#include "look/AppFonts.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_SprayWordmark (benchmark::State& state)
{
    const auto font = AppFonts::brand (54.0f);
    for (auto _ : state)
    {
        auto image = SkeuoPanel::createSprayWordmark ("TOLVO", font, Theme::accent, 280, 88, 2.0f, 91, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

// Paints into a canvas of the editor's size; `paint` draws one element.
template <typename Paint>
void paintLoop (benchmark::State& state, Paint paint)
{
    juce::Image canvas (juce::Image::ARGB, 1280, 860, true);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        paint (g);
    }
}

void BM_PaintPanelFaceplate (benchmark::State& state)
{
    paintLoop (state, [] (juce::Graphics& g)
               { SkeuoPanel::paintPanel (g, { 10.0f, 10.0f, 1260.0f, 840.0f }, 8.0f, Theme::panel, 0.5f, 1.6f); });
}

void BM_PaintPanelPlate (benchmark::State& state)
{
    paintLoop (state, [] (juce::Graphics& g)
               { SkeuoPanel::paintPanel (g, { 20.0f, 120.0f, 640.0f, 360.0f }, 6.0f, Theme::panelLight, 0.7f, 1.7f); });
}

void BM_PaintRecessedWell (benchmark::State& state)
{
    paintLoop (state, [] (juce::Graphics& g)
               { SkeuoPanel::paintRecessedWell (g, { 30.0f, 180.0f, 620.0f, 200.0f }, 4.0f); });
}

void BM_PaintFillerPlate (benchmark::State& state)
{
    paintLoop (state, [] (juce::Graphics& g)
               { SkeuoPanel::paintFillerPlate (g, { 21.0f, 501.0f, 598.0f, 26.0f }, 4.0f); });
}

void BM_PaintScrews (benchmark::State& state) // the faceplate's twenty
{
    paintLoop (state, [] (juce::Graphics& g)
               {
                   for (int i = 0; i < 20; ++i)
                       SkeuoPanel::paintScrew (g, { 16.0f + 60.0f * (float) i, 16.0f }, 3.2f, i < 16 ? i + 1 : 83 + i);
               });
}

void BM_PaintSectionTitle (benchmark::State& state)
{
    paintLoop (state, [] (juce::Graphics& g)
               { SkeuoPanel::paintSectionTitle (g, { 20, 120, 640, 360 }, "LOOP + WAVEFORM", "ZT-01"); });
}
} // namespace

BENCHMARK (BM_SprayWordmark)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintPanelFaceplate)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintPanelPlate)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintRecessedWell)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintFillerPlate)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintScrews)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintSectionTitle)->Unit (benchmark::kMicrosecond);
