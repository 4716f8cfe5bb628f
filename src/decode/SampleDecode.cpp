// The decoder's decisions, in one place: what a file is (by its bytes, whatever its name says), whether it
// is refused and with which text, what the framework's reader is shown of it, and what of the reader's
// output is kept. The probes only report what they find.
#include "decode/SampleDecode.h"

#include "decode/AudioFileProbe.h"
#include "decode/FileChecks.h"
#include "decode/Mp3Tags.h"
#include "decode/Mpg123Format.h"
#include "decode/ReaderView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Engine
{
namespace
{
namespace Probe = AudioFileProbe;
namespace Text = AudioFileProbe::Text;

const char* const kNotFound = "The file does not exist";
const char* const kNotARegularFile = "This is not a readable file";
const char* const kCannotOpen = "The file cannot be opened";
const char* const kUnsupportedType = "This type of file is not supported";
const char* const kNotReadable = "The file is not audio that can be read";
const char* const kTooManyChannels = "Files with more than 64 channels are not supported";
const char* const kRateTooHigh = "The file's sample rate is too high";
const char* const kRateTooLow = "The file's sample rate is too low";
const char* const kRateNotValid = "The file's sample rate is not valid";
const char* const kReadFailed = "The file could not be read to its end";

DecodeResult failure (const juce::String& text) { return { nullptr, text }; }

//==============================================================================
enum class Container { wav, aiff, flac, ogg, mp3, unknown };

struct Identified
{
    Container container = Container::unknown;
    juce::int64 streamStart = 0; // where the format's own header starts (a FLAC stream may follow an ID3 tag)
};

// The format by the file's first bytes. MPEG audio has no magic of its own beyond a tag: a file with none of
// these is MPEG audio only if a chain of real frames is found in it.
Identified identify (juce::InputStream& in)
{
    juce::uint8 b[12] = {};
    in.setPosition (0);
    const auto got = in.read (b, (int) sizeof (b));
    const auto is = [&] (int at, const char* tag) { return got >= at + 4 && std::memcmp (b + at, tag, 4) == 0; };

    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        return { Container::wav };
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return { Container::aiff };
    if (is (0, "fLaC"))
        return { Container::flac };
    if (is (0, "OggS"))
        return { Container::ogg };

    if (got >= 3 && std::memcmp (b, "ID3", 3) == 0)
    {
        const auto tagBytes = got >= 10 ? Probe::Mp3Tags::id3v2TagBytes (b, "ID3") : 0;
        char magic[4] = {};
        if (tagBytes > 0 && in.setPosition (tagBytes) && in.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0)
            return { Container::flac, tagBytes };
        return { Container::mp3 };
    }
    return { Container::unknown };
}

//==============================================================================
// What is decided before any reader is made.
struct Plan
{
    juce::String error;
    Container container = Container::unknown;
    Probe::Layout layout;
    Probe::ReaderView view;
    double statedRate = 0.0; // the rate the header states, where it is known before the reader reads it
};

Plan refuse (const juce::String& text)
{
    Plan p;
    p.error = text;
    return p;
}

// Whole-byte PCM, 32- and 64-bit float, AIFF-C's unsigned 8-bit: what the framework's readers convert, or
// the reader view turns into what they convert.
juce::String sampleFormatProblem (Probe::SampleEncoding encoding, int bits)
{
    switch (encoding)
    {
        case Probe::SampleEncoding::pcm:
            return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? juce::String() : Text::unsupportedBits (bits);
        case Probe::SampleEncoding::ieeeFloat:
            return bits == 32 || bits == 64 ? juce::String() : Text::unsupportedBits (bits);
        case Probe::SampleEncoding::unsignedPcm:
            return bits == 8 ? juce::String() : Text::unsupportedEncoding;
        case Probe::SampleEncoding::other:
            break;
    }
    return Text::unsupportedEncoding;
}

// The AIFF reader takes the sizes in its header as signed 32-bit numbers: the header written for it keeps
// its sound data below that (far more than 30 s of two channels at any rate accepted; counted as stored,
// which is never less than as shown). The WAV reader takes them unsigned, which 30 s of any layout
// accepted fits.
constexpr juce::int64 kMaxAiffViewBytes = 0x7fff0000;

// WAV and AIFF: the reader is shown a header written from the walk's findings, then the sample bytes alone
// (rewritten where the reader would not convert them).
Plan planPcm (const Probe::ChunkWalk& walk, Container container, juce::int64 fileSize)
{
    const auto& format = walk.format;

    if (walk.error.isNotEmpty())
        return refuse (walk.error);
    if (! walk.formatFound || format.channels < 1)
        return refuse (Text::damaged);
    if (const auto problem = sampleFormatProblem (format.encoding, format.bits); problem.isNotEmpty())
        return refuse (problem);

    const juce::int64 frameBytes = (juce::int64) format.channels * (format.bits / 8);

    // Samples are read by channels x bytes per sample: a block align that says otherwise would read noise
    // at the wrong length.
    if (container == Container::wav && format.blockAlign != frameBytes)
        return refuse (Text::damaged);
    if (walk.audioStart < 0)
        return refuse (Text::noAudio);

    // What the sound data chunk claims, cut at the end of the file, in whole frames.
    const auto available = std::max<juce::int64> (0, std::min (walk.audioBytes, fileSize - walk.audioStart));
    auto frames = available / frameBytes;
    if (format.frames >= 0)
        frames = std::min (frames, format.frames);
    frames = std::min (frames, (juce::int64) kMaxDecodedFrames);
    if (container == Container::aiff)
        frames = std::min (frames, kMaxAiffViewBytes / frameBytes);
    if (frames < 1)
        return refuse (Text::noAudio);
    // Zero, negative, not a number, infinite or beyond any rate's range: the walk gives 0 for all of these.
    if (! (format.sampleRate > 0.0))
        return refuse (kRateNotValid);

    Plan plan;
    plan.container = container;
    plan.layout.frames = frames;
    plan.layout.exact = true;
    plan.view = Probe::pcmView (format, container == Container::wav, walk.audioStart, frames);
    plan.statedRate = format.sampleRate;
    return plan;
}

// FLAC: the reader is shown the stream with the total the probe counted, so that it never decodes the
// whole stream to count it (which it does when the total says "unknown", 0, or is more than 32 bits).
Plan planFlac (juce::InputStream& in, juce::int64 streamStart)
{
    auto layout = Probe::probeFlac (in, kMaxDecodeSeconds, kMaxDecodedFrames);
    if (layout.error.isNotEmpty())
        return refuse (layout.error);

    auto head = Probe::flacHeadWithTotal (in, streamStart, layout.frames);
    if (head.isEmpty()) // STREAMINFO must come first: without it the reader would count the stream itself
        return refuse (Text::damaged);

    Plan plan;
    plan.container = Container::flac;
    plan.layout = layout;
    plan.view.start = streamStart + (juce::int64) head.getSize();
    plan.view.head = std::move (head);
    return plan;
}

// Ogg Vorbis and MPEG audio: the reader is shown the part of the file the probe found the audio in.
Plan planStream (Probe::Layout layout, Container container)
{
    if (layout.error.isNotEmpty())
        return refuse (layout.error);

    Plan plan;
    plan.container = container;
    plan.view.start = layout.readerStart;
    plan.view.bytes = layout.readerBytes >= 0 ? layout.readerBytes - layout.readerStart : -1;
    plan.view.leftOut = layout.leftOut;
    plan.layout = std::move (layout);
    return plan;
}

// MPEG audio: libmpg123 takes the encoder's padding off where the frame count of the stream's Info tag
// ends. Where the stream goes on past that count in the same format (a count written wrong, or a second
// file joined to the first), it would cut the padding out there, leaving a gap in the audio, and keep it
// at the real end; where damage cost frames, it would never reach that count and keep the padding: the
// reader is shown the count of the frames that follow instead, as other decoders read such a file. A file
// cut off keeps its padding at the cut, where what comes off could be real audio, damage or not.
// The Layer III frames that are to decode as silence are shown with side information that reads no main data.
Plan planMp3 (juce::InputStream& in, Probe::Layout layout)
{
    auto plan = planStream (std::move (layout), Container::mp3);
    for (const auto& side : plan.layout.silenced)
        if (auto zeroed = Probe::silencedSideInformation (in, side); ! zeroed.bytes.isEmpty())
            plan.view.replaced.push_back (std::move (zeroed));

    const auto& count = plan.layout.statedCount;
    const auto following = plan.layout.mpegFramesFollowed - 1;
    const bool framesLost = following < count.mpegFrames && ! plan.layout.leftOut.empty() && ! plan.layout.cutShort;
    if (plan.error.isNotEmpty() || count.at < 0 || ! (following > count.mpegFrames || framesLost))
        return plan;

    if (auto head = Probe::mpegHeadWithFrameCount (in, plan.view.start, count.at, following); ! head.isEmpty())
    {
        const auto end = plan.view.bytes >= 0 ? plan.view.start + plan.view.bytes : (juce::int64) -1;
        plan.view.head = std::move (head);
        plan.view.start = count.at + 4;
        plan.view.bytes = end >= 0 ? end - plan.view.start : -1;
    }
    return plan;
}

Plan planDecode (juce::InputStream& in)
{
    const auto identified = identify (in);

    switch (identified.container)
    {
        case Container::wav:  return planPcm (Probe::walkWav (in), Container::wav, in.getTotalLength());
        case Container::aiff: return planPcm (Probe::walkAiff (in), Container::aiff, in.getTotalLength());
        case Container::flac: return planFlac (in, identified.streamStart);
        case Container::ogg:  return planStream (Probe::probeOgg (in, kMaxDecodeSeconds, kMaxDecodedFrames), Container::ogg);
        case Container::mp3:  return planMp3 (in, Probe::probeMp3 (in, kMaxDecodeSeconds));
        case Container::unknown: break;
    }

    // A file that starts like no audio file is not called damaged: it never was audio, unless MPEG frames
    // are found in it.
    auto layout = Probe::probeMp3 (in, kMaxDecodeSeconds);
    if (layout.error == Text::noAudio)
        return refuse (Text::notAudio);
    return planMp3 (in, std::move (layout));
}

//==============================================================================
template <typename Format>
juce::AudioFormat* registered (juce::AudioFormatManager& manager)
{
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
        if (auto* format = dynamic_cast<Format*> (manager.getKnownFormat (i)))
            return format;
    return nullptr;
}

juce::AudioFormat* formatFor (Container container)
{
    auto& manager = sharedFormatManager();
    switch (container)
    {
        case Container::wav:  return registered<juce::WavAudioFormat> (manager);
        case Container::aiff: return registered<juce::AiffAudioFormat> (manager);
        case Container::flac: return registered<juce::FlacAudioFormat> (manager);
        case Container::ogg:  return registered<juce::OggVorbisAudioFormat> (manager);
       #if JUCE_MAC || JUCE_IOS
        case Container::mp3:  return registered<juce::MP3AudioFormat> (manager);
       #else
        case Container::mp3:  return registered<Mpg123AudioFormat> (manager);
       #endif
        case Container::unknown: break;
    }
    return nullptr;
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

juce::String rateProblem (double claimed)
{
    const auto rate = usableSampleRate (claimed);
    if (rate > kMaxFileSampleRate)
        return kRateTooHigh;
    if (rate < kMinFileSampleRate) // no audio file is recorded this slowly: a damaged header
        return kRateTooLow;
    return {};
}

// 30 s at the file's rate, never more than the absolute cap.
juce::int64 maxFramesAt (double rate)
{
    const auto thirtySeconds = (juce::int64) std::trunc (std::min (rate, kMaxFileSampleRate) * kMaxDecodeSeconds);
    return std::min (thirtySeconds, (juce::int64) kMaxDecodedFrames);
}

// Reads frames 0 .. total - 1 in blocks, or as far as a reader that finds its stream shorter while reading
// now says it holds; false when a read fails.
bool readAll (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int total)
{
    constexpr int chunk = 1 << 16;

    for (int start = 0; start < total && start < reader.lengthInSamples; start += chunk)
        if (! reader.read (&buffer, start, std::min (chunk, total - start), start, true, true))
            return false;

    return true;
}

// No recording holds a sample beyond +24 dBFS, and none holds a sample that is no number: such samples are
// damage, or a decoder's output on damage.
constexpr float kLoudestSample = 16.0f;

// Damage to stored samples (a flipped bit, a bad sector in float data) hits single samples, few of them,
// while a decoder fed damaged data (garbage side information, a layout the data was not written in)
// makes them by whole blocks. Up to one sample in a thousand is taken as the first kind: such samples are
// silenced, which no one hears at that density. Above it the file is refused.
constexpr int kDamagedSamplesPerThousandTolerated = 1;

// Silences non-finite samples and samples beyond kLoudestSample; false when they are too many to be
// isolated.
bool silenceDamagedSamples (juce::AudioBuffer<float>& buffer)
{
    juce::int64 damaged = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (x[i]) || std::abs (x[i]) > kLoudestSample)
            {
                x[i] = 0.0f;
                ++damaged;
            }
        }
    }

    const auto samples = (juce::int64) buffer.getNumChannels() * buffer.getNumSamples();
    return damaged * 1000 <= samples * kDamagedSamplesPerThousandTolerated;
}

DecodeResult decode (const juce::File& file)
{
    if (! file.exists())
        return failure (kNotFound);
    if (! FileChecks::isRegularReadableFile (file)) // a folder, a device, or a pipe whose open would block
        return failure (kNotARegularFile);
    if (! hasAudioFileExtension (file))
        return failure (kUnsupportedType);

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return failure (kCannotOpen);

    const auto plan = planDecode (*stream);
    if (plan.error.isNotEmpty())
        return failure (plan.error);
    if (plan.statedRate > 0.0)
        if (const auto problem = rateProblem (plan.statedRate); problem.isNotEmpty())
            return failure (problem);

    auto* format = formatFor (plan.container);
    if (format == nullptr)
        return failure (kUnsupportedType);

    std::unique_ptr<juce::AudioFormatReader> opened (
        format->createReaderFor (Probe::openReaderView (std::move (stream), plan.view).release(), true));
    if (opened == nullptr)
        return failure (kNotReadable);

    auto& reader = *opened;
    const auto& layout = plan.layout;

    if (const auto problem = layoutProblem (reader); problem.isNotEmpty())
        return failure (problem);
    if (const auto problem = rateProblem (reader.sampleRate); problem.isNotEmpty())
        return failure (problem);

    const double rate = usableSampleRate (reader.sampleRate);

    if (layout.frames >= 0)
        reader.lengthInSamples = layout.exact ? layout.frames : std::min (reader.lengthInSamples, layout.frames);

    const auto wanted = std::min (reader.lengthInSamples, maxFramesAt (rate));
    if (wanted < 1)
        return failure (Text::noAudio);

    const int channels = reader.numChannels >= 2 ? 2 : 1;
    const int frames = (int) wanted;
    auto data = std::make_shared<SampleData>();
    data->sampleRate = rate;
    data->fileName = file.getFileName();
    data->buffer.setSize (channels, frames); // every frame is read: a bound never reached costs no memory

    if (! readAll (reader, data->buffer, frames))
        return failure (kReadFailed);

    // A stream whose length shows only in decoding ends where its reader ran dry.
    if (reader.lengthInSamples < frames)
    {
        if (reader.lengthInSamples < 1)
            return failure (Text::noAudio);
        data->buffer.setSize (channels, (int) reader.lengthInSamples, true, false, true);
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
