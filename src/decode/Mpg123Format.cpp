#include "decode/Mpg123Format.h"

#include "decode/SampleDecode.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace Engine
{
namespace
{
// libmpg123 reads the reader's stream through these.
mpg123_ssize_t readFrom (void* handle, void* buffer, size_t bytes)
{
    auto* in = static_cast<juce::InputStream*> (handle);
    return in->read (buffer, (int) std::min<size_t> (bytes, (size_t) std::numeric_limits<int>::max()));
}

off_t seekIn (void* handle, off_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (handle);
    auto target = (juce::int64) offset;
    if (whence == SEEK_CUR)
        target += in->getPosition();
    else if (whence == SEEK_END)
        target += in->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0 || ! in->setPosition (target))
        return -1;
    return (off_t) in->getPosition();
}

struct HandleDeleter
{
    void operator() (mpg123_handle* h) const { mpg123_delete (h); }
};

// The whole stream is decoded when the reader opens, up to 30 s: how many frames it holds shows only in
// decoding (a LAME/Info tag's count is wrong for a cut file, and a stream without one has no count at all),
// and a length read from anything else would pad the end with silence or cut audio off.
class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    explicit Mpg123Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "MPEG audio") {}

    // False when libmpg123 finds no stream it can decode.
    bool decode()
    {
        std::unique_ptr<mpg123_handle, HandleDeleter> handle (mpg123_new (nullptr, nullptr));
        auto* h = handle.get();
        // A format change ends the stream instead of changing the output, so is a joined file's first part
        // decoded whole and nothing of the next.
        const long flags = MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN | MPG123_QUIET;
        if (h == nullptr || mpg123_param (h, MPG123_FLAGS, flags, 0.0) != MPG123_OK
            || mpg123_replace_reader_handle (h, readFrom, seekIn, nullptr) != MPG123_OK
            || mpg123_open_handle (h, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
            || rate <= 0 || channels < 1 || channels > 2)
            return false;

        const auto maxFrames = (size_t) std::min<juce::int64> ((juce::int64) ((double) rate * kMaxDecodeSeconds), kMaxDecodedFrames);
        const auto maxSamples = maxFrames * (size_t) channels;
        constexpr size_t kStepSamples = 1 << 15;
        if (const auto expected = (juce::int64) mpg123_length (h); expected > 0)
            samples.reserve (std::min ((size_t) expected * (size_t) channels, maxSamples) + kStepSamples);

        // Decodes until the stream ends: at its last frame, where its format changes, or where damage leaves
        // nothing to resynchronise on.
        while (samples.size() < maxSamples)
        {
            const auto have = samples.size();
            samples.resize (have + kStepSamples);
            size_t bytes = 0;
            const int result = mpg123_read (h, reinterpret_cast<unsigned char*> (samples.data() + have), kStepSamples * sizeof (float), &bytes);
            samples.resize (have + bytes / sizeof (float));
            if (result != MPG123_OK)
                break;
        }

        samples.resize (std::min (samples.size(), maxSamples) / (size_t) channels * (size_t) channels);
        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = (juce::int64) (samples.size() / (size_t) channels);
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const auto available = (int) juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - startSampleInFile);

        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;
            for (int i = 0; i < available; ++i)
                out[i] = samples[(size_t) (startSampleInFile + i) * numChannels + (size_t) ch];
            std::fill (out + available, out + numSamples, 0.0f);
        }
        return true;
    }

private:
    std::vector<float> samples; // interleaved
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat ("MPEG audio (libmpg123)", ".mp3") {}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Mpg123Reader> (source);
    if (reader->decode())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}
} // namespace Engine
