#pragma once

// Helpers for tests that need real audio files on disk: written by JUCE's own writers, or crafted
// byte by byte where a writer would refuse (hostile headers, non-finite float data).

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <vector>

namespace TestAudio
{
// A folder name no other test process picks: CTest runs many processes at once, and a name that is
// merely free when asked for can be taken by two of them.
inline juce::String uniqueName (const juce::String& prefix)
{
    return prefix + "-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt64());
}

// A scratch folder under the system temp folder, removed when the fixture goes.
struct ScratchDir
{
    ScratchDir()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile (uniqueName ("tolvo-test")))
    {
        dir.createDirectory();
    }
    ~ScratchDir() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    juce::File dir;
};

// Channel c, frame i: a different sine per channel, well inside full scale.
inline float testSignal (int channel, int frame)
{
    return 0.5f * std::sin (0.01f * (float) (channel + 1) * (float) frame);
}

inline juce::AudioBuffer<float> makeSignal (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, testSignal (c, i));
    return b;
}

inline bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& data,
                             double rate, int bits, int quality = 0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) data.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return data.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
}

// A RIFF/WAVE file with a free hand over the header: format tag (1 PCM, 3 float), channels, rate, bits,
// the data bytes and the data length the header claims.
inline juce::MemoryBlock rawWav (int formatTag, int channels, juce::uint32 rate, int bits,
                                 const juce::MemoryBlock& data, juce::uint32 claimedDataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + data.getSize()));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) (channels * bits / 8)));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    out.write (data.getData(), data.getSize());
    return out.getMemoryBlock();
}

inline juce::MemoryBlock floatFrames (const std::vector<float>& samples)
{
    juce::MemoryOutputStream out;
    for (float s : samples)
        out.writeFloat (s);
    return out.getMemoryBlock();
}

inline bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.deleteFile();
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

} // namespace TestAudio
