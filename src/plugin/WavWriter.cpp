#include "plugin/WavWriter.h"

#include "plugin/SafeWrite.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace
{
constexpr int kStreamBufferBytes = 32768;
constexpr int kBitsPerSample = 24;
}

bool writeWavFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& target)
{
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    if (channels <= 0)
        return false;

    juce::WavAudioFormat wav;
    const juce::TemporaryFile temp (target);
    juce::int64 expectedBytes = 0;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), kStreamBufferBytes);
        if (! stream->openedOk())
            return false;

        auto* const out = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out, sampleRate, juce::AudioChannelSet::canonicalChannelSet (channels),
                                 kBitsPerSample, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        const juce::int64 headerBytes = out->getPosition();
        const juce::int64 dataBytes = (juce::int64) frames * channels * (kBitsPerSample / 8);
        expectedBytes = headerBytes + dataBytes + (dataBytes & 1);

        if (frames > 0 && ! writer->writeFromAudioSampleBuffer (buffer, 0, frames))
            return false;

        // The writer completes the header; the stream then has to reach the disk without error.
        // (The pad byte of an odd data length lies past the position the writer returns to.)
        if (! writer->flush() || ! SafeWrite::flushedOk (*out) || out->getPosition() != headerBytes + dataBytes)
            return false;
    }

    return SafeWrite::replaceTarget (temp, expectedBytes);
}
