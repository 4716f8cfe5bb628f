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

// The stream is decoded as it is read, from its start on. How many frames it holds shows only in decoding (a
// LAME/Info tag's count is wrong for a cut file, and a stream without one has no count at all): the reader
// says it holds up to 30 s, and lowers its length to the frames it delivered once the stream ends.
class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    explicit Mpg123Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "MPEG audio") {}

    // False when libmpg123 finds no stream it can decode.
    bool open()
    {
        // libmpg123 resynchronises on damage a byte at a time: each of those reads is served from memory.
        buffered = std::make_unique<juce::BufferedInputStream> (input, 1 << 15, false);
        handle.reset (mpg123_new (nullptr, nullptr));
        auto* h = handle.get();
        // The stream is read on past a frame count its Info tag states, as other decoders read it: a wrong
        // count does not cut the audio short, and a file joined to the first in the same format is read too.
        const long flags = MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET;
        // The probe shows it the frames alone; damage it still meets is stepped over as far as the probe would.
        if (h == nullptr || mpg123_param (h, MPG123_FLAGS, flags, 0.0) != MPG123_OK
            || mpg123_param (h, MPG123_RESYNC_LIMIT, 32768, 0.0) != MPG123_OK
            || mpg123_replace_reader_handle (h, readFrom, seekIn, nullptr) != MPG123_OK
            || mpg123_open_handle (h, buffered.get()) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
            || rate <= 0 || channels < 1 || channels > 2)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = std::min<juce::int64> ((juce::int64) ((double) rate * kMaxDecodeSeconds), kMaxDecodedFrames);
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile != position && ! seek (startSampleInFile))
            return false;

        int done = 0;
        while (done < numSamples && position < lengthInSamples && (pendingFrames > 0 || decodeMore()))
        {
            const auto n = (int) std::min<juce::int64> ({ numSamples - done, pendingFrames, lengthInSamples - position });
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* out = reinterpret_cast<float*> (destChannels[ch]))
                    for (int i = 0; i < n; ++i)
                        out[startOffsetInDestBuffer + done + i] = step[(size_t) (pendingAt + i) * numChannels + (size_t) ch];
            done += n;
            position += n;
            pendingAt += n;
            pendingFrames -= n;
        }

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (auto* out = reinterpret_cast<float*> (destChannels[ch]))
                std::fill (out + startOffsetInDestBuffer + done, out + startOffsetInDestBuffer + numSamples, 0.0f);
        return true;
    }

private:
    // Decodes the next stretch of the stream (about a frame); false once the stream has ended, at its last
    // frame, where its sample rate or channel count changes (a file joined to it in another format is not
    // read) or where damage leaves nothing to resynchronise on.
    bool decodeMore()
    {
        while (! ended)
        {
            size_t bytes = 0;
            const auto result = mpg123_read (handle.get(), reinterpret_cast<unsigned char*> (step.data()), step.size() * sizeof (float), &bytes);
            ended = result != MPG123_OK && (result != MPG123_NEW_FORMAT || ! formatUnchanged());
            pendingAt = 0;
            pendingFrames = (juce::int64) (bytes / sizeof (float) / numChannels);
            if (pendingFrames > 0)
                return true;
        }
        lengthInSamples = std::min (lengthInSamples, position);
        return false;
    }

    // After libmpg123 announced a new output format: whether it is the one being delivered all the same.
    bool formatUnchanged()
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat (handle.get(), &rate, &channels, &encoding) == MPG123_OK && (double) rate == sampleRate
            && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32;
    }

    bool seek (juce::int64 frame)
    {
        const auto reached = (juce::int64) mpg123_seek (handle.get(), (off_t) frame, SEEK_SET);
        pendingFrames = 0;
        ended = false;
        position = std::max<juce::int64> (0, reached);
        return reached == frame;
    }

    std::unique_ptr<juce::BufferedInputStream> buffered; // reads `input`, which the base class owns
    std::unique_ptr<mpg123_handle, HandleDeleter> handle;
    std::vector<float> step = std::vector<float> (1 << 14); // decoded, interleaved
    juce::int64 pendingAt = 0, pendingFrames = 0; // the frames in `step` not yet delivered
    juce::int64 position = 0;                     // the next frame to deliver
    bool ended = false;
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
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}
} // namespace Engine
