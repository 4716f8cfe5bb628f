// Files whose headers disagree with the audio they hold (a length, a rate, a channel count, a sample depth)
// and files that decode to absurd levels: the decoder returns what the file's own header says, or refuses
// the file as damaged; it never passes the contradiction on, and no sample beyond +24 dBFS leaves it.
#include "TestAudioFiles.h"
#include "decode/AudioFileProbe.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cstring>
#include <optional>

using namespace TestAudio;
namespace Text = AudioFileProbe::Text;

namespace
{
constexpr float kLoudest = 16.0f; // +24 dBFS

juce::AudioBuffer<float> tone (int channels, int frames, double rate)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * (c + 1) * i / rate)));
    return b;
}

juce::MemoryBlock written (juce::AudioFormat& format, const ScratchDir& scratch, const juce::String& name,
                           const juce::AudioBuffer<float>& signal, double rate, int bits, int quality = 0)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeWithFormat (format, file, signal, rate, bits, quality));
    return bytesOf (file);
}

juce::uint8* bytesAt (juce::MemoryBlock& b, size_t offset) { return static_cast<juce::uint8*> (b.getData()) + offset; }

//==============================================================================
// FLAC: the STREAMINFO block's fields, at their bit positions after "fLaC" and the block header.
constexpr size_t kStreamInfo = 8;

juce::MemoryBlock flacWithBlockSizes (juce::MemoryBlock flac, int blockSize)
{
    for (const size_t at : { kStreamInfo, kStreamInfo + 2 })
    {
        bytesAt (flac, at)[0] = (juce::uint8) (blockSize >> 8);
        bytesAt (flac, at)[1] = (juce::uint8) blockSize;
    }
    return flac;
}

juce::MemoryBlock flacWithBits (juce::MemoryBlock flac, int bits)
{
    auto* p = bytesAt (flac, kStreamInfo + 12);
    const int code = bits - 1;
    p[0] = (juce::uint8) ((p[0] & 0xfe) | (code >> 4));
    p[1] = (juce::uint8) ((p[1] & 0x0f) | ((code & 15) << 4));
    return flac;
}

juce::MemoryBlock flacWithChannels (juce::MemoryBlock flac, int channels)
{
    auto* p = bytesAt (flac, kStreamInfo + 12);
    p[0] = (juce::uint8) ((p[0] & 0xf1) | ((channels - 1) << 1));
    return flac;
}

juce::MemoryBlock flacWithTotalSamples (juce::MemoryBlock flac, juce::uint32 total)
{
    auto* p = bytesAt (flac, kStreamInfo + 13);
    p[0] = (juce::uint8) (p[0] & 0xf0);
    for (int i = 0; i < 4; ++i)
        p[1 + i] = (juce::uint8) (total >> (24 - 8 * i));
    return flac;
}

juce::MemoryBlock flacWithRate (juce::MemoryBlock flac, int rate)
{
    auto* p = bytesAt (flac, kStreamInfo + 10);
    p[0] = (juce::uint8) (rate >> 12);
    p[1] = (juce::uint8) (rate >> 4);
    p[2] = (juce::uint8) (((rate & 15) << 4) | (p[2] & 15));
    return flac;
}

//==============================================================================
// Ogg Vorbis: the identification header fills the first page's only packet.
juce::MemoryBlock oggWithIdentification (juce::MemoryBlock ogg, std::optional<int> channels, std::optional<int> blockExponents)
{
    auto* page = bytesAt (ogg, 0);
    const int headerBytes = 27 + page[26];
    auto* packet = page + headerBytes;
    if (channels)
        packet[11] = (juce::uint8) *channels;
    if (blockExponents)
        packet[28] = (juce::uint8) *blockExponents;

    ogg_page p;
    p.header = page;
    p.header_len = headerBytes;
    p.body = packet;
    p.body_len = page[27]; // one segment: the identification packet
    ogg_page_checksum_set (&p);
    return ogg;
}

// The last page's granule position moved by `delta`, its checksum made right again.
juce::MemoryBlock oggWithLastPositionMoved (juce::MemoryBlock ogg, juce::int64 delta)
{
    const auto text = std::string (static_cast<const char*> (ogg.getData()), ogg.getSize());
    auto* page = bytesAt (ogg, text.rfind ("OggS"));
    juce::uint64 granule = 0;
    for (int i = 7; i >= 0; --i)
        granule = (granule << 8) | page[6 + i];
    granule = (juce::uint64) ((juce::int64) granule + delta);
    for (int i = 0; i < 8; ++i)
        page[6 + i] = (juce::uint8) (granule >> (8 * i));

    ogg_page p;
    p.header = page;
    p.header_len = 27 + page[26];
    p.body = page + p.header_len;
    p.body_len = 0;
    for (int i = 0; i < page[26]; ++i)
        p.body_len += page[27 + i];
    ogg_page_checksum_set (&p);
    return ogg;
}

int oggBlockExponents (const juce::MemoryBlock& ogg)
{
    const auto* page = static_cast<const juce::uint8*> (ogg.getData());
    return page[27 + page[26] + 28];
}

//==============================================================================
// MPEG audio: frame headers as lame writes them, the first one holding the Info tag.
juce::MemoryBlock mp3WithFirstHeaderBits (juce::MemoryBlock mp3, juce::uint8 orBits)
{
    bytesAt (mp3, 0)[1] |= orBits;
    return mp3;
}

// Every frame's side information overwritten with noise: gains, table selections and lengths that were
// never encoded.
juce::MemoryBlock mp3WithGarbageSideInfo (juce::MemoryBlock mp3, int sideInfoBytes)
{
    juce::Random random (7);
    const auto size = mp3.getSize();
    auto* b = bytesAt (mp3, 0);
    int frameBytes = 0;
    for (size_t pos = 0; pos + 4 < size; pos += (size_t) frameBytes)
    {
        if (b[pos] != 0xff || (b[pos + 1] & 0xe0) != 0xe0)
            break;
        const int bitrate = b[pos + 2] >> 4;
        static constexpr int kbpsMpeg1[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        frameBytes = 144 * kbpsMpeg1[bitrate] * 1000 / 44100 + ((b[pos + 2] >> 1) & 1);
        if (frameBytes < 4 + sideInfoBytes || pos + (size_t) frameBytes > size)
            break;
        if (pos > 0) // the Info frame is no audio
            for (int i = 0; i < sideInfoBytes; ++i)
                b[pos + 4 + (size_t) i] = (juce::uint8) random.nextInt (256);
    }
    return mp3;
}

// An ID3v2 tag whose size field says 0, before the audio: its contents (binary data that happens to
// hold a frame header at 48 kHz) lie where a reader trusting the size looks for the first frame.
juce::MemoryBlock mp3WithUnsizedId3 (const juce::MemoryBlock& mp3)
{
    juce::MemoryOutputStream out;
    out.write ("ID3\x03\0\0\0\0\0\0", 10);
    out.write ("PRIV", 4);
    out.writeIntBigEndian (1500);
    out.writeShort (0);
    juce::Random random (11);
    for (int i = 0; i < 1500; ++i)
        out.writeByte ((char) (i % 400 == 0 ? 0xff : i % 400 == 1 ? 0xfb : i % 400 == 2 ? 0x94 : random.nextInt (256)));
    out.write (mp3.getData(), mp3.getSize());
    return out.getMemoryBlock();
}

//==============================================================================
// Float samples with the top exponent bit set in every `every`-th sample from `first` on: 0.4 becomes
// about 1.4e38. Big-endian for AIFF.
juce::MemoryBlock floatSamples (const juce::AudioBuffer<float>& signal, bool bigEndian, int first, int every)
{
    juce::MemoryOutputStream out;
    int index = 0;
    for (int i = 0; i < signal.getNumSamples(); ++i)
        for (int c = 0; c < signal.getNumChannels(); ++c, ++index)
        {
            const float sample = signal.getSample (c, i);
            juce::uint32 bits;
            std::memcpy (&bits, &sample, sizeof (bits));
            if (every > 0 && index >= first && (index - first) % every == 0)
                bits |= 0x40000000u;
            if (bigEndian)
                out.writeIntBigEndian ((int) bits);
            else
                out.writeInt ((int) bits);
        }
    return out.getMemoryBlock();
}

juce::MemoryBlock floatWav (const juce::AudioBuffer<float>& signal, int rate, int first, int every)
{
    const auto samples = floatSamples (signal, false, first, every);
    return riffFile ({ { "fmt ", fmtBody (3, signal.getNumChannels(), (juce::uint32) rate, 32) }, { "data", samples } });
}

// AIFC with 32-bit float samples ("fl32").
juce::MemoryBlock floatAifc (const juce::AudioBuffer<float>& signal, int rate, int first, int every)
{
    juce::MemoryOutputStream comm;
    comm << commBody (signal.getNumChannels(), (juce::uint32) signal.getNumSamples(), 32, (juce::uint32) rate);
    comm.write ("fl32", 4);
    comm.write ("\x0c" "32-bit float\0", 14);
    juce::MemoryOutputStream fver;
    fver.writeIntBigEndian ((int) 0xa2805140u);

    const auto body = chunkBytes ({ { "FVER", fver.getMemoryBlock() }, { "COMM", comm.getMemoryBlock() },
                                    { "SSND", ssndBody (floatSamples (signal, true, first, every)) } },
                                  true);
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + body.getSize()));
    out.write ("AIFC", 4);
    out << body;
    return out.getMemoryBlock();
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (b.getSample (c, i)));
    return peak;
}

Engine::DecodeResult decodeBytes (const ScratchDir& scratch, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeBytes (file, bytes));
    return Engine::decodeSampleFile (file);
}

// What a case expects: refusal as damaged, or audio at the header's rate and channel count, its length
// within [minFrames, maxFrames].
struct Expected
{
    bool refused = false;
    double rate = 0.0;
    int channels = 0;
    int minFrames = 0, maxFrames = 0;
};

const Expected damaged { true };

Expected audio (double rate, int channels, int minFrames, int maxFrames) { return { false, rate, channels, minFrames, maxFrames }; }

struct Case
{
    juce::String name;
    juce::MemoryBlock bytes;
    Expected expected;
};

void check (const ScratchDir& scratch, const Case& c)
{
    SCOPED_TRACE (c.name);
    const auto result = decodeBytes (scratch, c.name, c.bytes);

    if (result.data != nullptr)
    {
        const auto& b = result.data->buffer;
        EXPECT_LE (peakOf (b), kLoudest);
        EXPECT_FALSE (c.expected.refused) << "decoded " << b.getNumSamples() << " frames of " << b.getNumChannels()
                                          << " channel(s) at " << result.data->sampleRate << " Hz, peak " << peakOf (b);
        if (c.expected.refused)
            return;
        EXPECT_EQ (result.data->sampleRate, c.expected.rate);
        EXPECT_EQ (b.getNumChannels(), c.expected.channels);
        EXPECT_GE (b.getNumSamples(), c.expected.minFrames);
        EXPECT_LE (b.getNumSamples(), c.expected.maxFrames);
    }
    else
    {
        EXPECT_TRUE (c.expected.refused) << "refused: " << result.error;
        if (c.expected.refused)
            EXPECT_EQ (result.error, Text::damaged);
    }
}
} // namespace

//==============================================================================
// STREAMINFO against the frames: block sizes of 65 535 over frames of 4 096 made a 0.5 s file decode as
// 7.47 s of mostly silence; a bit depth other than the frames' scaled every sample by a power of two
// (near silence, or clipped); a rate or channel count other than the frames' misread them.
TEST (SampleDecodeContradictions, FlacStreamInfoThatContradictsItsFramesIsRefused)
{
    ScratchDir scratch;
    juce::FlacAudioFormat format;
    const double rate = 44100.0;
    const auto mono = written (format, scratch, "mono.flac", tone (1, 22050, rate), rate, 16);
    const auto stereo = written (format, scratch, "stereo.flac", tone (2, 22050, rate), rate, 16);

    std::vector<Case> cases { { "intact.flac", mono, audio (rate, 1, 22050, 22050) },
                              { "block-size-65535.flac", flacWithBlockSizes (mono, 65535), damaged },
                              { "total-samples-short.flac", flacWithTotalSamples (mono, 11025), damaged },
                              { "total-samples-unknown.flac", flacWithTotalSamples (mono, 0), audio (rate, 1, 22050, 22050) },
                              { "rate-48000.flac", flacWithRate (mono, 48000), damaged },
                              { "channels-2.flac", flacWithChannels (mono, 2), damaged },
                              { "channels-1.flac", flacWithChannels (stereo, 1), damaged } };
    for (const int bits : { 24, 32, 8, 12 })
        cases.push_back ({ "bits-" + juce::String (bits) + ".flac", flacWithBits (mono, bits), damaged });

    for (const auto& c : cases)
        check (scratch, c);
}

// The identification header against the setup header and the audio packets: block sizes edited (page
// checksum repaired) made a 1 s file whose last position says 8 000 frames at 8 kHz decode as 15.9 s of
// garbage; a mono stream read as 2, 3 or 8 channels decoded as garbage in each.
TEST (SampleDecodeContradictions, OggIdentificationThatContradictsItsAudioIsRefused)
{
    ScratchDir scratch;
    juce::OggVorbisAudioFormat format;
    const double rate = 8000.0;
    const auto mono = written (format, scratch, "mono.ogg", tone (1, 8000, rate), rate, 16, 4);
    const int exponents = oggBlockExponents (mono);
    const int shortExponent = exponents & 15, longExponent = exponents >> 4;

    std::vector<Case> cases { { "intact.ogg", mono, audio (rate, 1, 8000, 8000) },
                              { "blocks-largest.ogg", oggWithIdentification (mono, {}, 13 << 4 | 13), damaged } };
    if (longExponent < 13)
        cases.push_back ({ "blocks-larger.ogg", oggWithIdentification (mono, {}, (longExponent + 1) << 4 | (shortExponent + 1)), damaged });
    if (shortExponent > 6)
        cases.push_back ({ "blocks-smaller.ogg", oggWithIdentification (mono, {}, (longExponent - 1) << 4 | (shortExponent - 1)), damaged });
    for (const int channels : { 2, 3, 8 })
        cases.push_back ({ "channels-" + juce::String (channels) + ".ogg", oggWithIdentification (mono, channels, {}), damaged });
    // The last position may cut the last packet short; one that cuts into the audio before it is damaged.
    cases.push_back ({ "last-position-early.ogg", oggWithLastPositionMoved (mono, -3000), damaged });

    for (const auto& c : cases)
        check (scratch, c);
}

// A first frame whose version or layer bits were changed is no frame of the stream: the rate and length
// come from the frames that are, not from it. An ID3v2 tag whose size says 0 hides nothing: the audio
// after it decodes at its own rate and length. Side information of noise is refused as damaged.
TEST (SampleDecodeContradictions, Mp3RateAndLengthComeFromTheStreamsRealFrames)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto low = bytesOf (encodeMp3 (scratch, tone (1, 66150, 22050.0), 22050.0, "low", "-b 64"));
    const auto cd = bytesOf (encodeMp3 (scratch, tone (2, 132300, 44100.0), 44100.0, "cd", "-b 128"));
    ASSERT_GT (low.getSize(), 1000u);
    ASSERT_GT (cd.getSize(), 1000u);

    // Without the Info frame the encoder's delay and padding are unknown: the whole stream is audio.
    const auto lowWhole = audio (22050.0, 1, 66150, 66150 + 1105 + 3 * 576);
    const Case cases[] = {
        { "intact.mp3", low, audio (22050.0, 1, 66150, 66150) },
        { "version-bits.mp3", mp3WithFirstHeaderBits (low, 0x08), lowWhole },  // MPEG-2 read as MPEG-1
        { "layer-1-bits.mp3", mp3WithFirstHeaderBits (low, 0x06), lowWhole },  // Layer III read as Layer I
        { "layer-2-bits.mp3", mp3WithFirstHeaderBits (low, 0x04), lowWhole },  // Layer III read as Layer II
        { "id3-size-0.mp3", mp3WithUnsizedId3 (cd), audio (44100.0, 2, 132300, 132300) },
        { "garbage-side-info.mp3", mp3WithGarbageSideInfo (cd, 32), damaged },
    };

    for (const auto& c : cases)
        check (scratch, c);
}

// Float samples whose exponents were damaged reach 3.4e38: a file mostly made of them is refused, a few
// of them are silenced and the rest of the file is kept as it was.
TEST (SampleDecodeContradictions, SamplesBeyondTwentyFourDecibelsAreRefusedOrSilenced)
{
    ScratchDir scratch;
    const int rate = 44100, frames = 22050;
    const auto signal = tone (2, frames, rate);

    const Case cases[] = {
        { "flipped-exponents.wav", floatWav (signal, rate, 0, 3), damaged },
        { "flipped-exponents.aiff", floatAifc (signal, rate, 0, 3), damaged },
        { "one-in-five-hundred.wav", floatWav (signal, rate, 5, 500), damaged },
    };
    for (const auto& c : cases)
        check (scratch, c);

    // A handful of damaged samples: those are silenced, every other sample is as written.
    for (const auto& [name, bytes] : { std::pair (juce::String ("few.wav"), floatWav (signal, rate, 101, 4001)),
                                       std::pair (juce::String ("few.aiff"), floatAifc (signal, rate, 101, 4001)) })
    {
        SCOPED_TRACE (name);
        const auto result = decodeBytes (scratch, name, bytes);
        ASSERT_NE (result.data, nullptr) << result.error;
        const auto& b = result.data->buffer;
        ASSERT_EQ (b.getNumSamples(), frames);
        int silenced = 0;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const int index = i * 2 + c;
                if (index >= 101 && (index - 101) % 4001 == 0)
                {
                    EXPECT_EQ (b.getSample (c, i), 0.0f) << "frame " << i;
                    ++silenced;
                }
                else
                {
                    ASSERT_EQ (b.getSample (c, i), signal.getSample (c, i)) << "frame " << i;
                }
            }
        EXPECT_EQ (silenced, 11);
    }
}

//==============================================================================
namespace
{
bool haveTool (const char* name) { return std::system ((juce::String ("command -v ") + name + " > /dev/null 2>&1").toRawUTF8()) == 0; }

// A beat: decaying noise bursts over a low tone, with plenty for the encoders' floors and residues.
juce::AudioBuffer<float> beat (int channels, int frames, double rate)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random random (3);
    const int every = (int) (rate / 4.0);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, (float) ((random.nextFloat() - 0.5f) * std::exp (-(i % every) / (rate * 0.02))
                                        + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * (c + 1) * i / rate)));
    return b;
}
} // namespace

// Files as the reference encoders write them, over the rates, channel counts, qualities and block sizes
// they choose between, pass every one of these checks and decode in full.
TEST (SampleDecodeContradictions, FilesFromTheReferenceEncodersStillDecode)
{
    if (! haveTool ("oggenc") || ! haveTool ("flac"))
        GTEST_SKIP() << "no oggenc or flac on PATH";

    ScratchDir scratch;
    struct Case
    {
        const char* tool;
        double rate;
        int channels;
        juce::String options;
    };
    const Case cases[] = {
        { "oggenc", 8000.0, 1, "-q 4" },   { "oggenc", 11025.0, 2, "-q 0" },  { "oggenc", 16000.0, 1, "-q 8" },
        { "oggenc", 22050.0, 2, "-q -1" }, { "oggenc", 44100.0, 1, "-q 10" }, { "oggenc", 44100.0, 2, "-q 3" },
        { "oggenc", 48000.0, 6, "-q 5" },  { "oggenc", 96000.0, 2, "-q 6" },  { "oggenc", 44100.0, 2, "-b 96 --managed" },
        { "flac", 44100.0, 1, "-b 1152" }, { "flac", 48000.0, 2, "-b 4608" }, { "flac", 22050.0, 2, "-b 192 -8" },
        { "flac", 96000.0, 6, "-b 16384 --lax" },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.tool) + " " + juce::String (c.rate) + " Hz " + juce::String (c.channels) + " ch " + c.options;
        SCOPED_TRACE (name);
        const int frames = (int) (c.rate * 0.7);
        const auto wav = scratch.file ("source.wav");
        juce::WavAudioFormat format;
        ASSERT_TRUE (writeWithFormat (format, wav, beat (c.channels, frames, c.rate), c.rate, 16));

        const bool ogg = juce::String (c.tool) == "oggenc";
        const auto encoded = scratch.file (ogg ? "encoded.ogg" : "encoded.flac");
        const auto command = ogg ? "oggenc -Q " + c.options + " -o \"" + encoded.getFullPathName() + "\" \"" + wav.getFullPathName() + "\" 2> /dev/null"
                                 : "flac -s -f " + c.options + " -o \"" + encoded.getFullPathName() + "\" \"" + wav.getFullPathName() + "\" 2> /dev/null";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;

        const auto result = Engine::decodeSampleFile (encoded);
        ASSERT_NE (result.data, nullptr) << result.error;
        EXPECT_EQ (result.data->sampleRate, c.rate);
        EXPECT_EQ (result.data->buffer.getNumChannels(), std::min (2, c.channels));
        EXPECT_EQ (result.data->buffer.getNumSamples(), frames);
    }
}
