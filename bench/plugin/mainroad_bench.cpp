// The processor's main road, timed in-process: a 30 s loop from loadLoopAndAnalyse to the installed
// result (the first time with the classifier's corpus build, then again), and the bounce of a 30 s
// loop with 200 hits, with its WAV and MIDI files.

#include "plugin/PluginProcessor.h"
#include "plugin/WavWriter.h"

#include "../../tests/core/AnalysisTestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
constexpr double kLoopSeconds = 30.0;

juce::File scratchFolder()
{
    static const auto dir = []
    {
        auto d = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvo-bench", "", false);
        d.createDirectory();
        return d;
    }();
    return dir;
}

juce::File loopFile()
{
    static const auto file = []
    {
        const auto loop = TestSignals::kickHatLoop (kLoopSeconds, true);
        const auto buffer = TestSignals::toBuffer (loop.audio, 2);
        auto f = scratchFolder().getChildFile ("loop30.wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), TestSignals::kRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f;
    }();
    return file;
}

// What the user waits for: from the load to the result installed by the timer.
void loadAndInstall (TolvoAudioProcessor& p, benchmark::State& state)
{
    p.loadLoopAndAnalyse (loopFile());
    while (p.analysing.load())
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    p.takeOverAnalysisResult();
    if (p.analysisResult.hits.empty())
        state.SkipWithError ("no hits installed");
}

void BM_LoadToInstalled_FirstWithCorpusBuild (benchmark::State& state)
{
    loopFile();
    TolvoAudioProcessor p;
    for (auto _ : state)
        loadAndInstall (p, state);
    state.counters["hits"] = (double) p.analysisResult.hits.size();
}
// Must run first: the classifier is built once per process.
BENCHMARK (BM_LoadToInstalled_FirstWithCorpusBuild)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_LoadToInstalled_Later (benchmark::State& state)
{
    TolvoAudioProcessor p;
    for (auto _ : state)
        loadAndInstall (p, state);
    state.counters["hits"] = (double) p.analysisResult.hits.size();
}
BENCHMARK (BM_LoadToInstalled_Later)->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();

// 200 hits spread over the loop's lanes, as an analysis of a busy 30 s loop gives.
void fillBusyLoop (TolvoAudioProcessor& p)
{
    p.analysisResult.duration = kLoopSeconds;
    p.analysisResult.hits.clear();
    for (int i = 0; i < 200; ++i)
    {
        auto hit = Analysis::makeUserHit (i + 1, kLoopSeconds * i / 200.0, (Inst) (i % 19), 0.4f + 0.003f * (float) i);
        p.analysisResult.hits.push_back (hit);
    }
}

void BM_Bounce30sWith200Hits (benchmark::State& state)
{
    TolvoAudioProcessor p;
    fillBusyLoop (p);
    const double rate = (double) state.range (0);
    for (auto _ : state)
    {
        auto buffer = p.renderResynthAudio (rate);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtimeFactor"] = benchmark::Counter (kLoopSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_Bounce30sWith200Hits)->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_WriteBounceWav (benchmark::State& state)
{
    TolvoAudioProcessor p;
    fillBusyLoop (p);
    const auto buffer = p.renderResynthAudio (48000.0);
    const auto target = scratchFolder().getChildFile ("bounce.wav");
    for (auto _ : state)
        if (! writeWavFile (buffer, 48000.0, target))
            state.SkipWithError ("write failed");
}
BENCHMARK (BM_WriteBounceWav)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_BuildAndWriteMidi (benchmark::State& state)
{
    TolvoAudioProcessor p;
    fillBusyLoop (p);
    p.exportOptions.division = 16;
    const auto target = scratchFolder().getChildFile ("loop.mid");
    for (auto _ : state)
        if (! MidiTools::writeMidiFile (MidiTools::buildMidiFile (p.analysisResult.hits, p.noteMap, 120.0, p.exportOptions), target))
            state.SkipWithError ("write failed");
}
BENCHMARK (BM_BuildAndWriteMidi)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the processor runs a timer
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scratchFolder().deleteRecursively();
    return 0;
}
