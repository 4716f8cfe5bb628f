/*
 * Tests for Engine::loadSampleFile and Engine::decodeSampleFile, on files written by JUCE's
 * formats (and by lame when it is on PATH) and on hand-built or damaged bytes. The first test
 * checks that real files decode to at most two channels at their own rate, within a per-format
 * error. Later tests check length limits, headers claiming huge lengths or rates, the silencing of
 * non-finite float samples, the error texts for unreadable inputs and randomly damaged files. The
 * last test checks the order of the shared format manager's formats.
 */
#include "TestAudioFiles.h"
#include "decode/Mpg123Format.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

#include <sys/stat.h>

using namespace TestAudio;

namespace
{
// One row of the round trip: a file of `channels`, `bits` and `rate`. A negative tolerance marks a
// lossy format, whose decoded length and RMS level are checked instead of each sample.
struct FormatCase
{
    const char* name;
    const char* extension;
    int channels;
    int bits;
    double rate;
    float tolerance; // largest per-sample error the format may introduce
};

// Gives JUCE's writer for an extension and an empty pointer for any other, such as ".mp3".
// CorruptedHeadersNeverCrash relies on that empty pointer to fall back to lame.
std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& extension)
{
    if (extension == ".wav")  return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aiff") return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac") return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".ogg")  return std::make_unique<juce::OggVorbisAudioFormat>();
    return {};
}

// Walks the decoded buffer's own channels and samples, so a 4-channel source decoded to 2 is
// compared on its first two. Callers must first make sure `expected` has at least as many samples.
float maxError (const Engine::SampleData& data, const juce::AudioBuffer<float>& expected)
{
    float worst = 0.0f;
    for (int c = 0; c < data.buffer.getNumChannels(); ++c)
        for (int i = 0; i < data.buffer.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (data.buffer.getSample (c, i) - expected.getSample (c, i)));
    return worst;
}
} // namespace

TEST (SampleDecode, RealFilesOfEveryFormatDecodeToAtMostTwoChannels)
{
    const FormatCase cases[] = {
        { "wav16 mono", ".wav", 1, 16, 44100.0, 1.0e-4f },
        { "wav24 stereo", ".wav", 2, 24, 48000.0, 1.0e-6f },
        { "wav32f 4ch", ".wav", 4, 32, 96000.0, 0.0f },
        { "aiff16 stereo", ".aiff", 2, 16, 44100.0, 1.0e-4f },
        { "aiff24 4ch", ".aiff", 4, 24, 22050.0, 1.0e-6f },
        { "flac16 mono", ".flac", 1, 16, 44100.0, 1.0e-4f },
        { "flac24 4ch", ".flac", 4, 24, 48000.0, 1.0e-6f },
        { "ogg stereo", ".ogg", 2, 16, 44100.0, -1.0f }, // lossy: compared by energy below
        { "ogg mono", ".ogg", 1, 16, 32000.0, -1.0f },
    };

    ScratchDir scratch;
    const int frames = 4000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto source = makeSignal (c.channels, frames);
        auto file = scratch.file (juce::String (c.name).replaceCharacter (' ', '_') + c.extension);
        auto format = formatFor (c.extension);
        // Quality 8 is passed only for Ogg; the other writers get 0.
        ASSERT_TRUE (writeWithFormat (*format, file, source, c.rate, c.bits, juce::String (c.extension) == ".ogg" ? 8 : 0));

        auto data = Engine::loadSampleFile (file);
        ASSERT_NE (data, nullptr);
        // A 4-channel file comes back with 2 channels; mono stays mono.
        EXPECT_EQ (data->buffer.getNumChannels(), std::min (c.channels, 2));
        EXPECT_EQ (data->sampleRate, c.rate);
        EXPECT_EQ (data->fileName, file.getFileName());

        // A tolerance of 0, as for 32-bit float WAV, demands exact samples.
        if (c.tolerance >= 0.0f)
        {
            ASSERT_EQ (data->buffer.getNumSamples(), frames);
            EXPECT_LE (maxError (*data, source), c.tolerance);
        }
        else
        {
            // A lossy codec keeps length roughly and level closely.
            EXPECT_NEAR (data->buffer.getNumSamples(), frames, 2048);
            // The RMS window skips 100 frames at each end. For example, 4000 source frames and
            // 4096 decoded give n = 3800, which covers frames 100 to 3899.
            const int n = std::min (frames, data->buffer.getNumSamples()) - 200;
            for (int ch = 0; ch < data->buffer.getNumChannels(); ++ch)
                EXPECT_NEAR (data->buffer.getRMSLevel (ch, 100, n), source.getRMSLevel (ch, 100, n), 0.05f);
        }
    }
}

TEST (SampleDecode, Mp3MadeByLameDecodes)
{
    // Without the encoder the test is skipped, not failed.
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const int frames = 44100;
    const auto mp3 = encodeMp3 (scratch, makeSignal (2, frames), 44100.0, "tone", "-b 192");
    ASSERT_TRUE (mp3.existsAsFile());

    auto data = Engine::loadSampleFile (mp3);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->buffer.getNumChannels(), 2);
    EXPECT_EQ (data->sampleRate, 44100.0);
    // The decoded length may differ by up to 4096 frames from the encoder's delay and padding. The
    // RMS above 0.2 shows the decoder returned the signal rather than silence.
    EXPECT_NEAR (data->buffer.getNumSamples(), frames, 4096); // encoder delay and padding
    EXPECT_GT (data->buffer.getRMSLevel (0, 0, data->buffer.getNumSamples()), 0.2f);
}

TEST (SampleDecode, LengthLimits)
{
    ScratchDir scratch;
    juce::WavAudioFormat wav;

    // No frames: nothing decoded.
    auto empty = scratch.file ("empty.wav");
    ASSERT_TRUE (writeWithFormat (wav, empty, juce::AudioBuffer<float> (1, 0), 44100.0, 16));
    // A zero-frame file is refused with a null result rather than an empty sample.
    EXPECT_EQ (Engine::loadSampleFile (empty), nullptr);

    // One frame is a sample.
    auto single = scratch.file ("single.wav");
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 0.25f);
    ASSERT_TRUE (writeWithFormat (wav, single, one, 44100.0, 32));
    auto oneFrame = Engine::loadSampleFile (single);
    ASSERT_NE (oneFrame, nullptr);
    EXPECT_EQ (oneFrame->buffer.getNumSamples(), 1);
    EXPECT_EQ (oneFrame->buffer.getSample (0, 0), 0.25f);

    // 60 s at 48 kHz keeps the first 30 s.
    auto longFile = scratch.file ("long.wav");
    ASSERT_TRUE (writeWithFormat (wav, longFile, makeSignal (1, 48000 * 60), 48000.0, 16));
    auto cut = Engine::loadSampleFile (longFile);
    ASSERT_NE (cut, nullptr);
    // 48000 × 30 = 1 440 000 frames are kept.
    EXPECT_EQ (cut->buffer.getNumSamples(), 1440000);
    // The last kept frame matches the source at the same index, so the cut keeps the start of the
    // file.
    EXPECT_NEAR (cut->buffer.getSample (0, 1439999), testSignal (0, 1439999), 1.0e-4f);
}

// A data chunk claiming far more than the file holds gives the frames that are there, not silence
// up to the claim; rates whose 30 s would be billions of frames are refused.
TEST (SampleDecode, HeadersClaimingHugeLengthsGiveWhatTheFileHolds)
{
    ScratchDir scratch;
    std::vector<float> real (1000);
    for (size_t i = 0; i < real.size(); ++i)
        real[i] = testSignal (0, (int) i);

    auto plausible = scratch.file ("claims-long.wav");
    // An IEEE-float (tag 3) mono WAV holding 1000 real frames whose header claims 0xFFFFFFF0 data
    // bytes.
    ASSERT_TRUE (writeBytes (plausible, rawWav (3, 1, 44100, 32, floatFrames (real), 0xFFFFFFF0u)));
    auto data = Engine::loadSampleFile (plausible);
    ASSERT_NE (data, nullptr);
    // Exactly the 1000 frames present come back, with no padding up to the claim.
    ASSERT_EQ (data->buffer.getNumSamples(), 1000);
    EXPECT_EQ (data->buffer.getSample (0, 999), real[999]);

    auto absurd = scratch.file ("claims-absurd-rate.wav");
    // At 2 000 000 000 Hz, 30 s would be 6 × 10^10 frames; the rate alone is refused, although the
    // file holds only 64 bytes.
    ASSERT_TRUE (writeBytes (absurd, rawWav (1, 2, 2000000000u, 8, juce::MemoryBlock (64, true), 0xFFFFFFF0u)));
    const auto refused = Engine::decodeSampleFile (absurd);
    EXPECT_EQ (refused.data, nullptr);
    EXPECT_EQ (refused.error, "The file's sample rate is too high");

    // The highest accepted rate decodes at most the absolute cap.
    auto fastest = scratch.file ("384k.wav");
    // An 8-bit mono frame is one byte, so the file holds the cap plus 1000 frames, and exactly the
    // cap must come back.
    const juce::uint32 bytes = (juce::uint32) Engine::kMaxDecodedFrames + 1000;
    ASSERT_TRUE (writeBytes (fastest, rawWav (1, 1, 384000u, 8, juce::MemoryBlock (bytes, true), bytes)));
    auto capped = Engine::loadSampleFile (fastest);
    ASSERT_NE (capped, nullptr);
    EXPECT_EQ (capped->buffer.getNumSamples(), Engine::kMaxDecodedFrames);
}

// A few non-finite samples (a flipped bit in float data) are silenced and the rest is kept. They count
// toward the same share of damaged samples as samples beyond +24 dBFS: three in 8 000 stay under it.
TEST (SampleDecode, NonFiniteFloatSamplesBecomeSilenceWhenFew)
{
    ScratchDir scratch;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> stereo (8000);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = testSignal ((int) (i % 2), (int) (i / 2));
    // Index 3 is channel 1, frame 1; 4000 is channel 0, frame 2000; 7001 is channel 1, frame 3500.
    const std::map<size_t, float> damaged { { 3, std::nanf ("") }, { 4000, inf }, { 7001, -inf } };
    for (const auto& [at, value] : damaged)
        stereo[at] = value;

    auto file = scratch.file ("few-nan.wav");
    ASSERT_TRUE (writeBytes (file, rawWav (3, 2, 48000, 32, floatFrames (stereo), (juce::uint32) stereo.size() * 4)));
    auto data = Engine::loadSampleFile (file);
    ASSERT_NE (data, nullptr);
    ASSERT_EQ (data->buffer.getNumSamples(), 4000);
    for (size_t i = 0; i < stereo.size(); ++i)
        ASSERT_EQ (data->buffer.getSample ((int) (i % 2), (int) (i / 2)), damaged.count (i) != 0 ? 0.0f : stereo[i]) << i;
}

TEST (SampleDecode, UnreadableFilesGiveNull)
{
    ScratchDir scratch;
    EXPECT_EQ (Engine::loadSampleFile (scratch.file ("missing.wav")), nullptr);
    EXPECT_EQ (Engine::decodeSampleFile (scratch.file ("missing.wav")).error, "The file does not exist");
    EXPECT_EQ (Engine::loadSampleFile (scratch.dir), nullptr);

    // A named pipe is refused without being opened: opening it would wait for a writer for ever.
    auto pipe = scratch.file ("pipe.wav");
    // mkfifo is POSIX, so this test needs a POSIX system.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (Engine::decodeSampleFile (pipe).error, "This is not a readable file");

    auto text = scratch.file ("notes.txt");
    text.replaceWithText ("not audio");
    EXPECT_EQ (Engine::loadSampleFile (text), nullptr);
    EXPECT_EQ (Engine::decodeSampleFile (text).error, "This type of file is not supported");

    for (const char* name : { "junk.wav", "junk.aiff", "junk.flac", "junk.ogg", "junk.mp3" })
    {
        auto junk = scratch.file (name);
        // The text starts with "RIFF" yet must be refused, with a nonempty error, under each of
        // the five extensions.
        junk.replaceWithText ("RIFF this is no audio at all, only words that pretend to be a header");
        const auto result = Engine::decodeSampleFile (junk);
        EXPECT_EQ (result.data, nullptr) << name;
        EXPECT_FALSE (result.error.isEmpty()) << name;
    }

    // Frames wider than the reader's own buffer once made it spin forever.
    auto wide = scratch.file ("4000-channels.wav");
    // 4000 channels of 16 bits make 8000-byte frames, so the 64000 bytes hold 8 frames; the file
    // must be refused.
    ASSERT_TRUE (writeBytes (wide, rawWav (1, 4000, 44100, 16, juce::MemoryBlock (64000, true), 64000)));
    EXPECT_EQ (Engine::loadSampleFile (wide), nullptr);
}

// Damaged real files: whatever comes back is bounded and finite, and nothing crashes.
TEST (SampleDecode, CorruptedHeadersNeverCrash)
{
    ScratchDir scratch;
    // A fixed seed keeps each trial's damage the same from run to run.
    std::mt19937 rng (1234);
    const auto signal = makeSignal (2, 2000);

    for (const char* ext : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        auto original = scratch.file (juce::String ("orig") + ext);
        // All four writers get quality 4. MP3 needs lame, and without it that extension is
        // skipped.
        if (auto format = formatFor (ext))
            ASSERT_TRUE (writeWithFormat (*format, original, signal, 44100.0, 16, 4));
        else if (haveLame())
            original = encodeMp3 (scratch, signal, 44100.0, "orig", "-b 192");
        else
            continue;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (original.loadFileAsData (bytes));

        for (int trial = 0; trial < 150; ++trial)
        {
            auto damaged = bytes;
            // Every other trial damages the header only, the rest anywhere in the file.
            const size_t span = trial % 2 == 0 ? std::min<size_t> (damaged.getSize(), 96) : damaged.getSize();
            for (int k = 0; k < 4; ++k)
                damaged[(int) (rng() % span)] = (char) (rng() & 0xFF);

            auto file = scratch.file (juce::String ("damaged") + ext);
            ASSERT_TRUE (writeBytes (file, damaged));
            // A refusal is acceptable; only returned data must meet the bounds below.
            if (auto data = Engine::loadSampleFile (file))
            {
                EXPECT_LE (data->buffer.getNumSamples(), Engine::kMaxDecodedFrames);
                EXPECT_LE (data->buffer.getNumChannels(), 2);
                EXPECT_GT (data->sampleRate, 0.0);
                EXPECT_LE (data->sampleRate, Engine::kMaxFileSampleRate);
                for (int c = 0; c < data->buffer.getNumChannels(); ++c)
                    ASSERT_TRUE (std::isfinite (data->buffer.getMagnitude (c, 0, data->buffer.getNumSamples())));
            }
        }
    }
}

TEST (SampleDecode, FormatManagerIsFilledOnceInTrialOrder)
{
    auto& manager = Engine::sharedFormatManager();
    // Two calls must return the same object.
    EXPECT_EQ (&manager, &Engine::sharedFormatManager());

    juce::StringArray names;
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
        names.add (manager.getKnownFormat (i)->getFormatName());

    // Mpg123AudioFormat is expected before JUCE's MP3 format, and WAV first as the default.
    EXPECT_EQ (names.joinIntoString (","),
               juce::WavAudioFormat().getFormatName() + "," + juce::AiffAudioFormat().getFormatName() + ","
                   + juce::FlacAudioFormat().getFormatName() + "," + juce::OggVorbisAudioFormat().getFormatName() + ","
                   + Engine::Mpg123AudioFormat().getFormatName() + "," + juce::MP3AudioFormat().getFormatName());
    EXPECT_EQ (manager.getDefaultFormat()->getFormatName(), juce::WavAudioFormat().getFormatName());
}
