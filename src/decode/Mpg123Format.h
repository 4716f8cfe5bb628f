#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace Engine
{
// MPEG-1, 2 and 2.5 audio, Layers I to III, decoded by the system's libmpg123: Linux's counterpart of the
// platform decoder, tried before the framework's own MP3 format, which then reads no file. Its readers
// take the encoder's delay and padding off where a LAME/Info tag records them, read on past a frame count
// the tag states, and end where the stream's rate or channel count changes (a second file joined to the
// first is read only in the same format). A reader's length is
// what the stream may hold, up to the decoder's 30 s: once read to the stream's end it is lowered to the
// frames really delivered. Reading only: it writes nothing.
class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace Engine
