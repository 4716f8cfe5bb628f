/*
 * Checks writeWavFile by reading each file back with JUCE's WAV reader and comparing it with the
 * buffer it was written from. Samples beyond full scale are expected to come back clipped to ±1,
 * and the allowed error is 1.5 steps of a 24-bit sample (2^23 steps per unit). The tests also
 * check the temporary file: every failure must leave the folder as it was, with any old file
 * untouched.
 */
#include "plugin/WavWriter.h"

#include "FileFaults.h"
#include "../core/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The released stream is handed to the reader, and the true argument has it deleted even when
    // opening fails; a file that cannot be parsed gives nullptr.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// The largest difference between the buffer and what a 24-bit file gives back.
float maxReadBackError (const juce::File& file, const juce::AudioBuffer<float>& written)
{
    auto reader = openWav (file);
    if (reader == nullptr)
        return 1.0e9f;

    juce::AudioBuffer<float> read ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&read, 0, read.getNumSamples(), 0, true, true);

    float worst = 0.0f;
    // Only the written buffer's channels and length are compared. Each written sample is clamped
    // first, so the 1.7 set in the first test is compared against 1.0.
    for (int c = 0; c < written.getNumChannels(); ++c)
        for (int i = 0; i < written.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (read.getSample (c, i) - juce::jlimit (-1.0f, 1.0f, written.getSample (c, i))));
    return worst;
}
} // namespace

TEST (WavWriter, ReadsBackAs24BitStereoMatchingTheBuffer)
{
    TestAudio::ScratchDir dir;
    auto buffer = TestAudio::makeSignal (2, 48000);
    buffer.setSample (0, 10, 1.7f);   // beyond full scale: clipped
    buffer.setSample (1, 11, -3.0f);
    const auto target = dir.file ("bounce.wav");

    ASSERT_TRUE (writeWavFile (buffer, 48000.0, target));

    auto reader = openWav (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 48000);
    EXPECT_FALSE (reader->usesFloatingPointData);
    // Closes the file before maxReadBackError opens it again.
    reader.reset();

    EXPECT_LE (maxReadBackError (target, buffer), 1.5f / 8388608.0f);
    // Only the target may remain, so no temporary file was left after the write.
    EXPECT_EQ (FileFaults::namesIn (dir.dir), juce::StringArray ("bounce.wav"));
}

TEST (WavWriter, OddLengthMonoAndEmptyBuffers)
{
    TestAudio::ScratchDir dir;

    const auto mono = TestAudio::makeSignal (1, 1001); // 3003 data bytes: padded to an even chunk
    ASSERT_TRUE (writeWavFile (mono, 44100.0, dir.file ("mono.wav")));
    EXPECT_LE (maxReadBackError (dir.file ("mono.wav"), mono), 1.5f / 8388608.0f);

    // A zero-length buffer must still give a valid file that reads back with no samples.
    ASSERT_TRUE (writeWavFile (juce::AudioBuffer<float> (2, 0), 44100.0, dir.file ("empty.wav")));
    auto reader = openWav (dir.file ("empty.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);
}

TEST (WavWriter, MissingFolderFailsAndCreatesNothing)
{
    TestAudio::ScratchDir dir;
    const auto target = dir.file ("no-such-folder/bounce.wav");
    EXPECT_FALSE (writeWavFile (TestAudio::makeSignal (2, 100), 44100.0, target));
    // The writer must not create the missing folder.
    EXPECT_FALSE (target.getParentDirectory().exists());
    EXPECT_TRUE (FileFaults::namesIn (dir.dir).isEmpty());
}

// A disk that fills up mid-write: the call fails, the old file stays and no temporary file is left.
TEST (WavWriter, FailedWriteKeepsOldFileAndLeavesNoTemporary)
{
    TestAudio::ScratchDir dir;
    const auto target = dir.file ("bounce.wav");
    ASSERT_TRUE (target.replaceWithText ("the old file"));
    const auto buffer = TestAudio::makeSignal (2, 44100); // about 265 kB

    for (rlim_t limit : { (rlim_t) 50, (rlim_t) 40000, (rlim_t) 264000 }) // in the header, early data, the last bytes
    {
        SCOPED_TRACE ((int) limit);
        {
            // The limit lasts only for this scope, so the checks below run with it lifted.
            FileFaults::FileSizeLimit diskFull (limit);
            ASSERT_TRUE (diskFull.isActive());
            EXPECT_FALSE (writeWavFile (buffer, 44100.0, target));
        }
        EXPECT_EQ (target.loadFileAsString(), "the old file");
        EXPECT_EQ (FileFaults::namesIn (dir.dir), juce::StringArray ("bounce.wav"));
    }

    // With no limit in place, the same call replaces the old file.
    EXPECT_TRUE (writeWavFile (buffer, 44100.0, target));
    EXPECT_LE (maxReadBackError (target, buffer), 1.5f / 8388608.0f);
}
