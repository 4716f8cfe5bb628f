#include "CliAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Cli
{
juce::String writeWav24 (const juce::File& target, const std::vector<float>& samples, double sampleRate)
{
    if (target.isDirectory())
        return "'" + target.getFullPathName() + "' is a folder";
    if (! target.getParentDirectory().isDirectory())
        return "folder '" + target.getParentDirectory().getFullPathName() + "' does not exist";

    juce::TemporaryFile temp (target);
    {
        std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream());
        if (stream == nullptr)
            return "cannot write '" + target.getFullPathName() + "'";
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 24, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file at " + juce::String (sampleRate) + " Hz";
        stream.release(); // the writer owns it now
        const float* channels[] = { samples.data() };
        if (! writer->writeFromFloatArrays (channels, 1, (int) samples.size()))
            return "cannot write '" + target.getFullPathName() + "'";
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace '" + target.getFullPathName() + "'";
    return {};
}
} // namespace Cli
