#include "plugin/PluginProcessor.h"
#include "plugin/WavWriter.h"

#include "LoopFixtures.h"

#include <gtest/gtest.h>

// The main road in one process: a loop file is loaded, analysed on the worker, installed by the
// timer, exported as a MIDI file and bounced to a WAV file; the files on disk are read back.
TEST (MainRoad, LoopToMidiFileAndBounce)
{
    TestAudio::ScratchDir dir;
    const auto loopFile = LoopFixtures::writeLoop (dir, "loop.wav", 4.0);

    TolvoAudioProcessor p;
    p.noteMap[snare] = 40; // a changed note map reaches the file
    p.loadLoopAndAnalyse (loopFile);
    ASSERT_TRUE (LoopFixtures::waitForWorker (p));
    p.takeOverAnalysisResult();

    const auto& result = p.analysisResult;
    ASSERT_GE (result.hits.size(), 8u);
    ASSERT_GT (result.bpm, 0.0);

    // MIDI export with the processor's own options.
    const auto midiTarget = dir.file ("export/loop.mid");
    ASSERT_TRUE (MidiTools::writeMidiFile (MidiTools::buildMidiFile (result.hits, p.noteMap, result.bpm, p.exportOptions),
                                           midiTarget));

    juce::MidiFile read;
    {
        juce::FileInputStream in (midiTarget);
        ASSERT_TRUE (in.openedOk());
        ASSERT_TRUE (read.readFrom (in));
    }
    ASSERT_EQ (read.getNumTracks(), 1);
    const double ticksPerSecond = read.getTimeFormat() * result.bpm / 60.0;

    std::vector<std::pair<double, int>> expected, written; // tick, note
    for (const auto& hit : result.hits)
    {
        const Inst lane = hit.inst == other ? hit.suggestion : hit.inst;
        expected.push_back ({ std::round (hit.time * ticksPerSecond), p.noteMap[lane].load() });
    }
    for (const auto* e : *read.getTrack (0))
        if (e->message.isNoteOn())
            written.push_back ({ e->message.getTimeStamp(), e->message.getNoteNumber() });
    std::sort (expected.begin(), expected.end());
    std::sort (written.begin(), written.end());
    EXPECT_EQ (written, expected);

    // The bounce: one loop of resynthesised hits, written as 24-bit stereo.
    const auto bounce = p.renderResynthAudio (44100.0);
    EXPECT_EQ (bounce.getNumSamples(), (int) std::ceil (result.duration * 44100.0));
    EXPECT_GT (bounce.getMagnitude (0, bounce.getNumSamples()), 0.01f);

    const auto wavTarget = dir.file ("loop-bounce.wav");
    ASSERT_TRUE (writeWavFile (bounce, 44100.0, wavTarget));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (wavTarget.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, bounce.getNumSamples());

    // Listenable copies of the two exports.
    const juce::File out (TOLVO_TEST_OUTPUT_DIR);
    midiTarget.copyFileTo (out.getChildFile ("main-road.mid"));
    wavTarget.copyFileTo (out.getChildFile ("main-road-bounce.wav"));
}
