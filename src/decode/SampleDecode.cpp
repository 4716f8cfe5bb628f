#include "sound/SampleBank.h"

#include "decode/AudioFileProbe.h"
#include "sound/FileChecks.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Engine
{
namespace
{
namespace Text = AudioFileProbe::Text;
using AudioFileProbe::Layout;

const char* const kNotFound = "The file does not exist";
const char* const kNotARegularFile = "This is not a readable file";
const char* const kCannotOpen = "The file cannot be opened";
const char* const kUnsupportedType = "This type of file is not supported";
const char* const kNotReadable = "The file is not audio that can be read";
const char* const kTooManyChannels = "Files with more than 64 channels are not supported";
const char* const kRateTooHigh = "The file's sample rate is too high";
const char* const kRateTooLow = "The file's sample rate is too low";
const char* const kReadFailed = "The file could not be read to its end";
const char* const kOutOfMemory = "Not enough memory to load the file";

DecodeResult failure (const juce::String& text) { return { nullptr, text }; }

// What the file's own structure says, found before the format's reader is made.
Layout probeFor (juce::AudioFormat& format, juce::InputStream& in)
{
    if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)  return AudioFileProbe::probeWav (in);
    if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr) return AudioFileProbe::probeAiff (in);
    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr) return AudioFileProbe::probeFlac (in, kMaxDecodeSeconds, kMaxDecodedFrames);
    if (dynamic_cast<juce::MP3AudioFormat*> (&format) != nullptr)  return AudioFileProbe::probeMp3 (in);
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
        return AudioFileProbe::probeOgg (in, kMaxDecodeSeconds, kMaxDecodedFrames);
    return {};
}

struct OpenedFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    Layout layout;
    juce::String error; // why no reader: the first claiming format's reason
};

// The first format that claims the file by its extension, passes its probe and gives a reader wins.
OpenedFile openReader (juce::AudioFormatManager& manager, const juce::File& file)
{
    OpenedFile opened;
    const auto remember = [&opened] (const juce::String& text)
    {
        if (opened.error.isEmpty())
            opened.error = text;
    };

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto fileStream = std::make_unique<juce::FileInputStream> (file);

        if (! fileStream->openedOk())
        {
            remember (kCannotOpen);
            continue;
        }

        auto layout = probeFor (*format, *fileStream);

        // A file that starts like no audio file is not called damaged: it never was audio.
        if (layout.error.isNotEmpty())
        {
            remember (AudioFileProbe::startsWithAudioHeader (*fileStream) ? layout.error : juce::String (Text::notAudio));
            continue;
        }

        fileStream->setPosition (0);
        std::unique_ptr<juce::InputStream> stream = std::move (fileStream);
        if (layout.readerBytes >= 0 || layout.readerStart > 0) // the reader sees only the part of the file that holds the audio
            stream = std::make_unique<juce::SubregionStream> (stream.release(), layout.readerStart,
                                                              layout.readerBytes >= 0 ? layout.readerBytes - layout.readerStart : -1, true);

        if (auto* reader = format->createReaderFor (stream.release(), true))
        {
            opened.reader.reset (reader);
            opened.layout = layout;
            opened.error.clear();
            return opened;
        }

        remember (kNotReadable);
    }

    remember (kUnsupportedType);
    return opened;
}

// Some readers loop forever or divide by zero on frame sizes their headers make up (no bytes per
// frame, or frames larger than their read buffer), so only plausible layouts are read.
juce::String layoutProblem (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 1)
        return Text::damaged;
    if (reader.numChannels > 64)
        return kTooManyChannels;
    if (reader.bitsPerSample < 8 || reader.bitsPerSample > 32)
        return Text::unsupportedBits ((int) reader.bitsPerSample);
    return {};
}

double usableSampleRate (double claimed)
{
    return claimed > 0.0 ? claimed : kFallbackSampleRate; // also catches NaN
}

// 30 s at the file's rate, never more than the absolute cap.
juce::int64 maxFramesAt (double rate)
{
    const auto thirtySeconds = (juce::int64) std::trunc (std::min (rate, kMaxFileSampleRate) * kMaxDecodeSeconds);
    return std::min (thirtySeconds, (juce::int64) kMaxDecodedFrames);
}

// Reads frames 0 .. total - 1 in blocks; returns how many frames were read before a read failed. A
// decoder that delivers whole blocks is read a block at a time, so a failed read delivered nothing.
int readFrames (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int total, int blockFrames)
{
    const int chunk = blockFrames > 0 ? blockFrames : 1 << 16;

    for (int start = 0; start < total; start += chunk)
    {
        const int n = std::min (chunk, total - start);

        if (! reader.read (&buffer, start, n, start, true, true))
            return start;
    }

    return total;
}

// No recording holds a sample beyond +24 dBFS: such samples are damage, or a decoder's output on damage.
constexpr float kLoudestSample = 16.0f;

// Damage to stored samples (a flipped bit, a bad sector in float data) hits single samples, few of them,
// while a decoder fed damaged data (garbage side information, a layout the data was not written in)
// makes them by whole blocks. Up to one sample in a thousand is taken as the first kind: such samples are
// silenced, which no one hears at that density. Above it the file is refused.
constexpr int kLoudSamplesPerThousandTolerated = 1;

// Silences non-finite samples, and samples beyond kLoudestSample when they are few; false when they are
// too many to be isolated.
bool silenceDamagedSamples (juce::AudioBuffer<float>& buffer)
{
    juce::int64 loud = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
            else if (std::abs (x[i]) > kLoudestSample)
            {
                x[i] = 0.0f;
                ++loud;
            }
        }
    }

    const auto samples = (juce::int64) buffer.getNumChannels() * buffer.getNumSamples();
    return loud * 1000 <= samples * kLoudSamplesPerThousandTolerated;
}

DecodeResult decode (const juce::File& file)
{
    if (! file.exists())
        return failure (kNotFound);
    if (! FileChecks::isRegularReadableFile (file)) // a folder, a device, or a pipe whose open would block
        return failure (kNotARegularFile);

    auto& manager = sharedFormatManager();
    auto opened = openReader (manager, file);

    if (opened.reader == nullptr)
        return failure (opened.error);

    auto& reader = *opened.reader;
    const auto& layout = opened.layout;

    if (const auto problem = layoutProblem (reader); problem.isNotEmpty())
        return failure (problem);

    const double rate = usableSampleRate (reader.sampleRate);

    if (rate > kMaxFileSampleRate)
        return failure (kRateTooHigh);
    if (rate < kMinFileSampleRate) // no audio file is recorded this slowly: a damaged header
        return failure (kRateTooLow);

    if (layout.frames >= 0)
        reader.lengthInSamples = layout.exact ? layout.frames : std::min (reader.lengthInSamples, layout.frames);

    const auto skip = std::clamp<juce::int64> (layout.skipFrames, 0, std::max<juce::int64> (0, reader.lengthInSamples));
    auto wanted = reader.lengthInSamples - skip;
    if (layout.keepFrames >= 0)
        wanted = std::min (wanted, layout.keepFrames);
    wanted = std::min (wanted, maxFramesAt (rate));

    if (wanted < 1)
        return failure (Text::noAudio);

    const int channels = reader.numChannels >= 2 ? 2 : 1;
    const int total = (int) (skip + wanted);
    juce::AudioBuffer<float> decoded (channels, total);
    decoded.clear();

    const int delivered = readFrames (reader, decoded, total, layout.blockFrames);
    const int frames = std::min ((int) wanted, delivered - (int) skip);

    // A block decoder that runs dry has reached the real end of its stream; any other failed read
    // leaves audio missing in the middle.
    if (delivered < total && layout.blockFrames <= 0)
        return failure (kReadFailed);
    if (frames < 1)
        return failure (Text::noAudio);

    auto data = std::make_shared<SampleData>();
    data->sampleRate = rate;
    data->fileName = file.getFileName();

    if (skip == 0 && frames == total)
    {
        data->buffer = std::move (decoded);
    }
    else
    {
        data->buffer.setSize (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            data->buffer.copyFrom (ch, 0, decoded, ch, (int) skip, frames);
    }

    if (! silenceDamagedSamples (data->buffer))
        return failure (Text::damaged);
    return { std::move (data), {} };
}
} // namespace

DecodeResult decodeSampleFile (const juce::File& file)
{
    try
    {
        return decode (file);
    }
    catch (const std::bad_alloc&)
    {
        return failure (kOutOfMemory);
    }
    catch (...)
    {
        return failure (kReadFailed);
    }
}

std::shared_ptr<const SampleData> loadSampleFile (const juce::File& file)
{
    return decodeSampleFile (file).data;
}

} // namespace Engine
