// The audio callback must not allocate: every operator new on the thread that runs processBlock is
// counted while the callback runs, over a long run with dense triggers and a playing preview.
#include "plugin/PluginProcessor.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class SteadyHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// Every playable lane on every sixteenth of a 4-beat loop: 19 notes at once, 16 times a bar.
GroovePreset denseGroove()
{
    GroovePreset g;
    g.name = "Dense";
    g.category = "Test";
    g.bpm = 174.0;
    g.loopBeats = 4.0;
    for (int step = 0; step < 16; ++step)
        for (int lane = 0; lane < (int) other; ++lane)
            g.hits.push_back ({ step * 0.25 * 60.0 / g.bpm, (Inst) lane, 0.3f + 0.04f * (float) lane });
    return g;
}

std::shared_ptr<const Engine::SampleBank> sineBank()
{
    auto data = std::make_shared<Engine::SampleData>();
    data->buffer.setSize (2, 4800);
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            data->buffer.setSample (c, i, 0.3f * std::sin (0.07f * (float) i));
    Engine::VelocityZone zone;
    zone.samples = { data, data };   // two round-robin entries
    return std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { zone });
}

TEST (AudioCallbackAllocation, LongDenseRunAllocatesNothing)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    TolvoAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    SteadyHost host;
    host.info.setIsPlaying (true);
    host.info.setBpm (174.0);
    processor.setPlayHead (&host);
    processor.apvts.getParameter ("syncToHost")->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter ("hatO.mode")->setValueNotifyingHost (1.0f);   // hybrid: both main layers
    Engine::publishBank (processor.engine.sources[(size_t) hatO], sineBank());

    processor.applyGrooveData (denseGroove());
    processor.analysisResult.monoAudio.assign (44100 * 2, 0.1f);
    processor.refreshPreviewAudio();

    // MIDI on top: eight notes per block on mapped lanes, built once outside the counted region.
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1 + i, processor.noteMap[(i * 5) % kNumInst].load(), (juce::uint8) 100),
                       i * 31);

    juce::AudioBuffer<float> buffer (2, blockSize);
    double ppq = 0.0;
    long triggers = 0;

    for (int blockIndex = 0; blockIndex < 4000; ++blockIndex)
    {
        // Resynth most of the time, the loop audio for a while; a host jump now and then.
        processor.previewMode = (blockIndex / 1000) % 3 == 2 ? 1 : 0;
        if (blockIndex % 700 == 699)
            ppq += 2.37;
        if (blockIndex == 2500)
        {
            // Replaces both snapshots while playing.
            processor.applyGrooveData (denseGroove());
            processor.analysisResult.monoAudio.assign (44100, -0.1f);
            processor.refreshPreviewAudio();
        }

        host.info.setPpqPosition (ppq);
        {
            const CountingAllocator::Scope counting;
            processor.processBlock (buffer, midi);
        }
        triggers += (long) processor.blockTriggers.size();
        ppq += blockSize / rate * 174.0 / 60.0;
    }

    EXPECT_EQ (CountingAllocator::allocations.load(), 0);
    EXPECT_GT (triggers, 4000L * 8L);   // the run really was dense
}
} // namespace
