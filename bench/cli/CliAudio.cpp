/*
 * Encodes mono float samples as a 24-bit WAV entirely in memory with JUCE's WAV writer, then
 * passes the finished bytes to writeOutputFile, so the target is touched only once the whole file
 * is encoded.
 */
#include "CliAudio.h"

#include "CliOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Cli
{
juce::String writeWav24 (const juce::File& target, const std::vector<float>& samples, double sampleRate)
{
    juce::MemoryBlock wavBytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (wavBytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 24, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file at " + juce::String (sampleRate) + " Hz";
        // From here the writer deletes the stream; if createWriterFor failed, the unique_ptr still
        // owns it and frees it on return.
        stream.release(); // the writer owns it now
        const float* channels[] = { samples.data() };
        if (! writer->writeFromFloatArrays (channels, 1, (int) samples.size()))
            return "cannot write '" + target.getFullPathName() + "'";
    }
    // The writer was destroyed at the end of the block above, which completes the WAV data in
    // wavBytes before it is written out.
    return writeOutputFile (target, wavBytes);
}
} // namespace Cli
