// One full repaint of the waveform view over a 30 s loop and of the piano roll with 2 000 hits: the
// playhead moves the waveform at 30 Hz, so each should stay well under 4 ms. Arguments: width and
// height of the view, the display scale (2 = the 200 % window), and for the piano roll the hits.
// The waveform's screen well is rendered into an image on the first paint, so its figures are of
// the repaints that follow, as while the playhead moves.

#include "editor/PianoRollView.h"
#include "editor/WaveformView.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
struct Juce
{
    juce::ScopedJuceInitialiser_GUI init;
};

// A 30 s loop at 120 BPM: decaying noise bursts on every eighth note and a hit for each, in the
// lanes a drum loop uses.
void fill30SecondLoop (TolvoAudioProcessor& p, int hits)
{
    auto& r = p.analysisResult;
    r.duration = 30.0;
    r.bpm = 120.0;
    r.monoAudio.assign (30 * 44100, 0.0f);

    juce::Random random (7);
    for (size_t i = 0; i < r.monoAudio.size(); ++i)
    {
        const float sinceBurst = (float) (i % 11025) / 44100.0f;
        r.monoAudio[i] = 0.9f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-sinceBurst * 18.0f);
    }

    const Inst lanes[] = { kick, snare, hatC, hatO, clap, tomL, tomH, ride, crash, shaker, rim, other };
    r.hits.clear();
    for (int i = 0; i < hits; ++i)
    {
        auto h = Analysis::makeUserHit (i + 1, 30.0 * i / hits, lanes[i % 12], 0.3f + 0.6f * (float) (i % 5) / 4.0f);
        h.suggestion = snare;
        h.confidence = (i % 3) == 0 ? 0.4f : 0.9f;
        h.flagged = (i % 7) == 0;
        r.hits.push_back (h);
    }

    p.exportOptions.division = 16;
    p.updateLaneVisibilityFromHits();
    p.playing = true;
    p.playheadFraction = 0.4f;
}

// `changing`: the hit list's selection changes before every paint, so nothing cached can be reused.
template <typename View>
void repaint (benchmark::State& state, int hits, int width, int height, float scale, bool changing = false)
{
    static Juce juce;
    TolvoAudioProcessor processor;
    fill30SecondLoop (processor, hits);
    View view (processor);
    view.setBounds (0, 0, width, height);
    view.selectedHitId = 5;

    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * scale), juce::roundToInt (height * scale), true);

    for (auto _ : state)
    {
        if (changing)
            view.selectedHitId = view.selectedHitId == 5 ? 6 : 5;
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        benchmark::ClobberMemory();
    }

    state.counters["pixelsWide"] = (double) image.getWidth();
}

void BM_WaveformRepaint (benchmark::State& state)
{
    repaint<WaveformView> (state, 240, (int) state.range (0), (int) state.range (1), (float) state.range (2));
}

void BM_PianoRollRepaint (benchmark::State& state)
{
    repaint<PianoRollView> (state, (int) state.range (3), (int) state.range (0), (int) state.range (1),
                            (float) state.range (2), state.range (4) != 0);
}
} // namespace

BENCHMARK (BM_WaveformRepaint)->Args ({ 2560, 210, 1 })->Args ({ 1228, 105, 2 })->Unit (benchmark::kMillisecond);
// The piano roll keeps its drawing until the hits, the selection or the time axis change: the
// last argument 1 measures the repaint after such a change, 0 the repaint that reuses the drawing.
BENCHMARK (BM_PianoRollRepaint)
    ->ArgNames ({ "width", "height", "scale", "hits", "changed" })
    ->Args ({ 1240, 300, 1, 2000, 0 })
    ->Args ({ 1240, 300, 1, 2000, 1 })
    ->Args ({ 1240, 300, 2, 2000, 0 })
    ->Args ({ 1240, 300, 2, 2000, 1 })
    ->Args ({ 2560, 600, 1, 2000, 1 })
    ->Args ({ 1240, 300, 1, 300, 1 }) // an analysed 30 s loop
    ->Unit (benchmark::kMillisecond);
