// MP3 files made by lame from a synthesised drum loop, in the modes and rates common encoders write (and
// in free format and intensity stereo, which they rarely do), each decoded as lame decodes it, frame for
// frame. Tags before and after the audio, a gap before the first frame and a second file joined to the
// first in another format are no part of the stream: such a file decodes exactly as the stream alone. The
// stream's end is found in its frames, wherever they start, whatever its Info tag counts and whatever tags or
// damage lie between them.
#include "TestAudioFiles.h"
#include "decode/AudioFileProbe.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace TestAudio;
namespace Text = AudioFileProbe::Text;

namespace
{
// The bytes of s, or its first n bytes where it holds zeros.
juce::MemoryBlock text (const char* s, size_t n = 0) { return juce::MemoryBlock (s, n > 0 ? n : std::strlen (s)); }

juce::MemoryBlock randomBytes (juce::int64 seed, size_t n)
{
    juce::Random random (seed);
    juce::MemoryBlock b (n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (char) random.nextInt (256);
    return b;
}

// A cover picture as PNG files lay it out: signature, header, the pixels of a noisy gradient
// deflated, end. The chunks' checksums are left at zero; no reader of the tag looks at them.
juce::MemoryBlock pngLikeImage (juce::int64 seed)
{
    constexpr int side = 160;
    juce::MemoryOutputStream pixels;
    {
        juce::GZIPCompressorOutputStream deflated (pixels, 6); // zlib-wrapped, as in PNG
        juce::Random random (seed);
        for (int y = 0; y < side; ++y)
        {
            deflated.writeByte (0); // no row filter
            for (int x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c)
                    deflated.writeByte ((char) ((x * (c + 1) + y * (3 - c) + random.nextInt (16)) & 0xff));
        }
    }

    juce::MemoryOutputStream png;
    const auto chunk = [&png] (const char* id, const void* data, size_t size)
    {
        png.writeIntBigEndian ((int) size);
        png.write (id, 4);
        png.write (data, size);
        png.writeIntBigEndian (0);
    };
    png.write ("\x89PNG\r\n\x1a\n", 8);
    juce::MemoryOutputStream header;
    header.writeIntBigEndian (side);
    header.writeIntBigEndian (side);
    header.write ("\x08\x02\0\0\0", 5); // 8-bit RGB
    chunk ("IHDR", header.getData(), header.getDataSize());
    chunk ("IDAT", pixels.getData(), pixels.getDataSize());
    chunk ("IEND", nullptr, 0);
    return png.getMemoryBlock();
}

//==============================================================================
// APEv2: items (value size, flags, key, value) between an optional header and the footer.
struct ApeItem
{
    const char* key;
    juce::MemoryBlock value;
    bool binary;
};

juce::MemoryBlock apeTag (const std::vector<ApeItem>& items, bool withHeader)
{
    juce::MemoryOutputStream body;
    for (const auto& item : items)
    {
        body.writeInt ((int) item.value.getSize());
        body.writeInt (item.binary ? 2 : 0);
        body.write (item.key, std::strlen (item.key) + 1);
        body << item.value;
    }

    const auto headerOrFooter = [&] (bool isHeader)
    {
        juce::MemoryOutputStream out;
        out.write ("APETAGEX", 8);
        out.writeInt (2000);
        out.writeInt ((int) body.getDataSize() + 32); // the items and the footer
        out.writeInt ((int) items.size());
        out.writeInt ((int) ((withHeader ? 0x80000000u : 0u) | (isHeader ? 0x20000000u : 0u)));
        out.writeRepeatedByte (0, 8);
        return out.getMemoryBlock();
    };
    return joined ({ withHeader ? headerOrFooter (true) : juce::MemoryBlock(), body.getMemoryBlock(), headerOrFooter (false) });
}

juce::MemoryBlock id3v1Tag()
{
    juce::MemoryBlock tag (128, true);
    tag.copyFrom ("TAG", 0, 3);
    tag.copyFrom ("Kick and snare", 3, 14);
    tag.copyFrom ("2023", 93, 4);
    tag[127] = (char) 255;
    return tag;
}

// The extended ID3v1 tag that some players write before the plain one: its mark and a longer title.
juce::MemoryBlock extendedId3v1Tag()
{
    juce::MemoryBlock tag (227, true);
    tag.copyFrom ("TAG+", 0, 4);
    tag.copyFrom ("Kick and snare, the long version", 4, 32);
    return tag;
}

// Lyrics3 v2: fields of id, five-digit size and text, then the size of it all in six digits (here off by
// `sizeError`). Past the first two, the fields are lyrics of a line each.
juce::MemoryBlock lyrics3v2Tag (int fields = 2, int sizeError = 0)
{
    auto all = juce::String ("LYRICSBEGIN") + "IND00003" + "110" + "LYR00025" + "[00:00]one two three four";
    for (int i = 2; i < fields; ++i)
        all += "LYR00018[00:0" + juce::String (i % 10) + "]five six seven";
    return text ((all + juce::String (all.length() + sizeError).paddedLeft ('0', 6) + "LYRICS200").toRawUTF8());
}

juce::MemoryBlock syncSafe (juce::uint32 n)
{
    const char b[4] = { (char) ((n >> 21) & 0x7f), (char) ((n >> 14) & 0x7f), (char) ((n >> 7) & 0x7f), (char) (n & 0x7f) };
    return juce::MemoryBlock (b, 4);
}

// ID3v2.4 with a title and a picture frame, and the footer that marks a tag at the end of a file when asked.
juce::MemoryBlock id3v2Tag (const juce::MemoryBlock& picture, bool withFooter)
{
    const auto frame = [] (const char* id, const juce::MemoryBlock& content)
    {
        return joined ({ text (id), syncSafe ((juce::uint32) content.getSize()), juce::MemoryBlock (2, true), content });
    };
    const auto frames = joined ({ frame ("TIT2", text ("\x03Kick and snare")),
                                  frame ("APIC", joined ({ text ("\0image/png\0\x03\0", 13), picture })) });
    const auto size = syncSafe ((juce::uint32) frames.getSize());
    const char flags = withFooter ? 0x10 : 0;
    return joined ({ text ("ID3\x04\x00", 5), juce::MemoryBlock (&flags, 1), size, frames,
                     withFooter ? joined ({ text ("3DI\x04\x00", 5), juce::MemoryBlock (&flags, 1), size }) : juce::MemoryBlock() });
}

// An ID3v2.4 tag with a title whose size says `sizeError` bytes more than it holds.
juce::MemoryBlock id3v2WithSizeOff (int sizeError)
{
    auto tag = id3v2Tag ({}, false);
    const auto size = syncSafe ((juce::uint32) ((int) tag.getSize() - 10 + sizeError));
    tag.copyFrom (size.getData(), 6, 4);
    return tag;
}

// Where a decoded file first differs from the expected audio; empty when it is the same, sample for sample.
juce::String differenceFrom (const Engine::DecodeResult& decoded, const Engine::SampleData& expected)
{
    if (decoded.data == nullptr)
        return "refused: " + decoded.error;
    const auto& a = decoded.data->buffer;
    const auto& b = expected.buffer;
    if (decoded.data->sampleRate != expected.sampleRate)
        return "rate " + juce::String (decoded.data->sampleRate);
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return juce::String (a.getNumChannels()) + " channel(s) of " + juce::String (a.getNumSamples()) + " frames";
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return "channel " + juce::String (ch) + ", frame " + juce::String (i);
    return {};
}

//==============================================================================
// Two seconds of a drum loop at 120 bpm: a kick on every beat, a snare on two and four and closed hats on
// the eighths. The hats, the only sound far above a few kHz, are in the first channel alone.
juce::AudioBuffer<float> drumLoop (int channels, double rate)
{
    const int frames = (int) (rate * 2.0);
    const double twoPi = juce::MathConstants<double>::twoPi;
    juce::AudioBuffer<float> b (channels, frames);
    b.clear();
    juce::Random random (17);

    for (int beat = 0; beat < 4; ++beat)
        for (int i = 0, at = (int) (beat * rate * 0.5); i < (int) (rate * 0.3) && at + i < frames; ++i)
        {
            const double t = i / rate;
            // A sweep from 150 Hz down to 50 Hz.
            auto sound = 0.45 * std::exp (-t / 0.08) * std::sin (twoPi * (50.0 * t + 4.0 * (1.0 - std::exp (-t / 0.04))));
            if (beat % 2 == 1)
                sound += std::exp (-t / 0.06) * (0.15 * (2.0 * random.nextDouble() - 1.0) + 0.12 * std::sin (twoPi * 190.0 * t));
            for (int c = 0; c < channels; ++c)
                b.addSample (c, at + i, (float) sound);
        }

    for (int eighth = 0; eighth < 8; ++eighth)
    {
        double previous = 0.0;
        for (int i = 0, at = (int) (eighth * rate * 0.25); i < (int) (rate * 0.04); ++i)
        {
            const double noise = 2.0 * random.nextDouble() - 1.0;
            b.addSample (0, at + i, (float) (0.12 * std::exp (-i / rate / 0.01) * (noise - previous)));
            previous = noise;
        }
    }
    return b;
}

// Where the frames of a 44.1 kHz MPEG-1 Layer III stream as lame writes it start, and where the last one
// ends.
std::vector<size_t> frameBounds (const juce::MemoryBlock& mp3)
{
    static constexpr int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    const auto* b = static_cast<const juce::uint8*> (mp3.getData());
    std::vector<size_t> bounds { 0 };
    for (size_t pos = 0; pos + 4 <= mp3.getSize() && b[pos] == 0xff && (b[pos + 1] & 0xfe) == 0xfa && (b[pos + 2] >> 4) > 0 && (b[pos + 2] >> 4) < 15;)
    {
        pos += (size_t) (144 * kbps[b[pos + 2] >> 4] * 1000 / 44100 + ((b[pos + 2] >> 1) & 1));
        bounds.push_back (pos);
    }
    return bounds;
}

// MPEG-1 Layer III frames of a 44.1 kHz file that lame wrote in plain stereo, marked as joint stereo with
// intensity stereo: in each granule the bands above the last one the right channel holds then take both
// channels from the left one, placed by the right channel's scale factors.
juce::MemoryBlock withIntensityStereo (juce::MemoryBlock mp3)
{
    auto* b = static_cast<juce::uint8*> (mp3.getData());
    const auto bounds = frameBounds (mp3);
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        b[bounds[i] + 3] = (juce::uint8) ((b[bounds[i] + 3] & 0x0f) | 0x40 | 0x10);
    return mp3;
}

// The stream with the frame count that the Info tag in its first frame states set to `frames`.
juce::MemoryBlock withInfoFrameCount (juce::MemoryBlock mp3, juce::uint32 frames)
{
    const auto at = std::string (static_cast<const char*> (mp3.getData()), std::min<size_t> (mp3.getSize(), 64)).find ("Info");
    EXPECT_NE (at, std::string::npos);
    if (at != std::string::npos)
        for (size_t i = 0; i < 4; ++i)
            mp3[at + 8 + i] = (char) (frames >> (24 - 8 * i)); // after the mark and the flags
    return mp3;
}

juce::MemoryBlock bytesBetween (const juce::MemoryBlock& b, size_t from, size_t to)
{
    return juce::MemoryBlock (static_cast<const char*> (b.getData()) + from, to - from);
}

// `bytes` of the four-byte header, over and over.
juce::MemoryBlock repeatedHeader (const juce::uint8 (&header)[4], size_t bytes)
{
    juce::MemoryBlock b (bytes);
    for (size_t i = 0; i < bytes; ++i)
        b[i] = (char) header[i % 4];
    return b;
}

// Where our decode first differs from lame's by more than 1e-3, lame's first frame being our frame
// `leading`; empty when the two agree frame for frame.
juce::String differenceFromLame (const juce::AudioBuffer<float>& ours, const juce::AudioBuffer<float>& lame, int leading)
{
    if (ours.getNumChannels() != lame.getNumChannels() || ours.getNumSamples() != lame.getNumSamples() + leading)
        return juce::String (ours.getNumChannels()) + " channel(s) of " + juce::String (ours.getNumSamples()) + " frames, lame "
             + juce::String (lame.getNumChannels()) + " of " + juce::String (lame.getNumSamples()) + " + " + juce::String (leading);
    for (int ch = 0; ch < lame.getNumChannels(); ++ch)
        for (int i = 0; i < lame.getNumSamples(); ++i)
            if (std::abs (ours.getSample (ch, leading + i) - lame.getSample (ch, i)) > 1.0e-3f)
                return "channel " + juce::String (ch) + ", frame " + juce::String (i) + ": " + juce::String (ours.getSample (ch, leading + i))
                     + " where lame has " + juce::String (lame.getSample (ch, i));
    return {};
}

// Where a stream decoded from a file with damage in its middle first differs from lame's decode of it away
// from the damage. The two may lose a frame more or less to it (lame drops a frame it cannot fill from the
// bit reservoir, libmpg123 decodes it): the lengths agree within a frame, and the first and last 40 % of
// lame's frames within 1e-3, the last aligned at the end.
juce::String differenceFromLameAwayFromDamage (const juce::AudioBuffer<float>& ours, const juce::AudioBuffer<float>& lame)
{
    const int extra = ours.getNumSamples() - lame.getNumSamples();
    if (ours.getNumChannels() != lame.getNumChannels() || std::abs (extra) > 1152)
        return juce::String (ours.getNumChannels()) + " channel(s) of " + juce::String (ours.getNumSamples()) + " frames, lame "
             + juce::String (lame.getNumChannels()) + " of " + juce::String (lame.getNumSamples());
    const int part = lame.getNumSamples() * 2 / 5;
    for (int ch = 0; ch < lame.getNumChannels(); ++ch)
        for (const int i : { 0, lame.getNumSamples() - part })
            for (int j = i; j < i + part; ++j)
                if (const int k = i == 0 ? j : j + extra; std::abs (ours.getSample (ch, k) - lame.getSample (ch, j)) > 1.0e-3f)
                    return "channel " + juce::String (ch) + ", lame's frame " + juce::String (j) + ": " + juce::String (ours.getSample (ch, k))
                         + " where lame has " + juce::String (lame.getSample (ch, j));
    return {};
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}
} // namespace

//==============================================================================
// Each file decodes as lame decodes it, sample for sample within 1e-3 and frame for frame: the encoder's
// delay and padding taken off where the file's Info tag records them. Without an Info tag the stream's
// every frame is kept, where lame drops the decoder's delay of 529 frames at the start.
//
// The files of the common kinds are also read with what comes before and after the audio in real files:
// tags after it (their binary items full of patterns that read as frame headers), two tags before it, the
// second carrying a picture, 40 KB of zeros after a tag, and a second MP3 at another rate joined to it.
// None of it is audio: each such file decodes exactly as the stream alone.
TEST (SampleDecodeMp3, DecodesAsLameDoesWhateverComesBeforeAndAfterTheAudio)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto random = randomBytes (92, 60000);
    const auto textItem = ApeItem { "Title", text ("Kick and snare"), false };
    const auto emptyId3v2 = text ("ID3\x04\0\0\0\0\0\0", 10);
    const auto sixteenKilohertz = bytesOf (encodeMp3 (scratch, drumLoop (1, 16000.0), 16000.0, "joined", "-b 32"));
    ASSERT_FALSE (sixteenKilohertz.isEmpty());

    struct Dressing
    {
        const char* name;
        juce::MemoryBlock before, after;
        bool afterIsTags;
    };
    const Dressing dressings[] {
        { "APEv2 with a random binary item", {}, apeTag ({ textItem, { "Cover Art (Front)", random, true } }, true), true },
        { "APEv2 with a picture", {}, apeTag ({ textItem, { "Cover Art (Front)", joined ({ text ("cover.png", 10), pngLikeImage (4) }), true } }, true), true },
        { "ID3v1", {}, id3v1Tag(), true },
        { "Lyrics3 v2 and ID3v1", {}, joined ({ lyrics3v2Tag(), id3v1Tag() }), true },
        { "ID3v2 appended", {}, id3v2Tag (random, false), true },
        { "ID3v2 appended, with footer", {}, id3v2Tag (random, true), true },
        { "APEv2 without header, and ID3v1", {}, joined ({ apeTag ({ textItem, { "Cover Art (Front)", random, true } }, false), id3v1Tag() }), true },
        { "two ID3v2 tags, the second with a 40 KB picture", joined ({ id3v2Tag ({}, false), id3v2Tag (randomBytes (40, 40 << 10), false) }), {}, false },
        { "40 KB of zeros after an empty ID3v2 tag", joined ({ emptyId3v2, juce::MemoryBlock (40 << 10, true) }), {}, false },
        { "a 16 kHz MP3 joined after it", {}, sixteenKilohertz, false },
    };

    struct Source
    {
        const char* name;
        double rate;
        int channels;
        const char* options;
        int leading = 0;        // frames lame leaves out at the start
        bool dressed = false;   // also read with each dressing
        bool intensity = false; // marked as intensity stereo after encoding
    };
    const Source sources[] {
        { "CBR 128", 44100.0, 2, "-b 128", 0, true },
        { "VBR", 44100.0, 2, "-V 2", 0, true },
        { "ABR 160", 44100.0, 2, "--abr 160" },
        { "MPEG-2 mono", 22050.0, 1, "-b 64", 0, true },
        { "MPEG-2.5 mono", 8000.0, 1, "-b 64" },
        { "48 kHz stereo", 48000.0, 2, "-b 192" },
        { "no Info tag", 44100.0, 2, "-b 128 -t", 529, true },
        { "free format", 44100.0, 2, "--freeformat -b 400" },
        // Nothing above 15 kHz: in the top band, which has no scale factor of its own, lame's decoder places
        // intensity-stereo sound otherwise than libmpg123 and libmad do.
        { "intensity stereo", 44100.0, 2, "-m s -b 128 --lowpass 15 --resample 44.1", 0, false, true },
    };

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.name);
        const auto loop = drumLoop (source.channels, source.rate);
        auto mp3 = encodeMp3 (scratch, loop, source.rate, "loop", source.options);
        ASSERT_TRUE (mp3.existsAsFile());
        if (source.intensity)
        {
            // Intensity stereo shapes what comes out: the file decodes otherwise than before the marks.
            const auto plain = Engine::decodeSampleFile (mp3);
            ASSERT_NE (plain.data, nullptr) << plain.error;
            ASSERT_TRUE (writeBytes (mp3, withIntensityStereo (bytesOf (mp3))));
            const auto marked = Engine::decodeSampleFile (mp3);
            ASSERT_NE (marked.data, nullptr) << marked.error;
            EXPECT_GT (largestDifference (marked.data->buffer, plain.data->buffer), 0.05f);
        }

        const auto bare = Engine::decodeSampleFile (mp3);
        ASSERT_NE (bare.data, nullptr) << bare.error;
        EXPECT_EQ (bare.data->sampleRate, source.rate);
        if (source.leading == 0)
            EXPECT_EQ (bare.data->buffer.getNumSamples(), loop.getNumSamples());
        const auto lame = decodeWithLame (scratch, mp3);
        ASSERT_GT (lame.getNumChannels(), 0);
        EXPECT_EQ (differenceFromLame (bare.data->buffer, lame, source.leading).toStdString(), "");

        if (! source.dressed)
            continue;
        const auto audio = bytesOf (mp3);
        for (const auto& dressing : dressings)
        {
            SCOPED_TRACE (dressing.name);
            const auto bytes = joined ({ dressing.before, audio, dressing.after });
            const auto file = scratch.file ("dressed.mp3");
            ASSERT_TRUE (writeBytes (file, bytes));
            EXPECT_EQ (differenceFrom (Engine::decodeSampleFile (file), *bare.data).toStdString(), "");

            // Nor is the decoder, which reads on past the last frame, shown the tags.
            if (dressing.afterIsTags)
            {
                juce::MemoryInputStream in (bytes, false);
                EXPECT_EQ (AudioFileProbe::probeMp3 (in, Engine::kMaxDecodeSeconds).readerBytes, (juce::int64) (dressing.before.getSize() + audio.getSize()));
            }
        }
    }
}

// 5 KB of zeros over the middle of a stream, as a bad sector leaves them, cost the frames they cover: the
// audio after them decodes.
TEST (SampleDecodeMp3, AudioAfterARunOfZerosInTheStreamDecodes)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto mp3 = encodeMp3 (scratch, drumLoop (2, 44100.0), 44100.0, "loop", "-b 128");
    ASSERT_TRUE (mp3.existsAsFile());
    auto bytes = bytesOf (mp3);
    std::memset (static_cast<char*> (bytes.getData()) + bytes.getSize() / 2, 0, 5000);
    const auto file = scratch.file ("zeros.mp3");
    ASSERT_TRUE (writeBytes (file, bytes));

    const auto decoded = Engine::decodeSampleFile (file);
    ASSERT_NE (decoded.data, nullptr) << decoded.error;
    const auto& audio = decoded.data->buffer;
    EXPECT_GT (audio.getNumSamples(), 88200 - 16 * 1152); // 5000 bytes are 12 frames of 418 bytes
    EXPECT_LT (audio.getNumSamples(), 88200);
    EXPECT_GT (audio.getRMSLevel (0, audio.getNumSamples() - 20000, 20000), 0.01f);
}

//==============================================================================
// The stream ends where its frames end, not where the search for its first frame stops, where its Info tag's
// frame count says, at tags between it and a file joined after it, in damage between its frames or in damage
// after its last frame. Each file decodes as lame decodes it, or, where lame is not fit to read it, as lame
// decodes the stream in it; files that no decoder should take are refused. The faults show only in files
// of megabytes: those are made once, here.
TEST (SampleDecodeMp3, StreamEndsWhereItsFramesEnd)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto encoded = [&scratch] (const juce::AudioBuffer<float>& signal, double rate, const char* name, const char* options)
    {
        const auto file = encodeMp3 (scratch, signal, rate, name, options);
        EXPECT_TRUE (file.existsAsFile()) << name;
        return bytesOf (file);
    };
    const auto loop = drumLoop (2, 44100.0);
    juce::AudioBuffer<float> thirtySeconds (2, loop.getNumSamples() * 15);
    for (int at = 0; at < thirtySeconds.getNumSamples(); at += loop.getNumSamples())
        for (int c = 0; c < 2; ++c)
            thirtySeconds.copyFrom (c, at, loop, c, 0, loop.getNumSamples());

    const auto thirty320 = encoded (thirtySeconds, 44100.0, "thirty", "-b 320"); // 1.2 MB
    const auto tagged = encoded (loop, 44100.0, "tagged", "-b 128");
    const auto checksummed = encoded (loop, 44100.0, "checksummed", "-p -b 128");
    // ID3v2 at the start, ID3v1 at the end, as lame writes them for a title.
    const auto titled = encoded (loop, 44100.0, "titled", "-b 128 --tt \"Kick and snare\"");
    juce::AudioBuffer<float> twentySeconds (2, loop.getNumSamples() * 10);
    for (int at = 0; at < twentySeconds.getNumSamples(); at += loop.getNumSamples())
        for (int c = 0; c < 2; ++c)
            twentySeconds.copyFrom (c, at, loop, c, 0, loop.getNumSamples());
    const auto twenty128 = encoded (twentySeconds, 44100.0, "twenty", "-b 128");
    const auto middle = twenty128.getSize() / 2;
    auto overwritten = twenty128;
    overwritten.copyFrom (randomBytes (8, 500).getData(), (int) middle, 500);
    const auto untagged = encoded (loop, 44100.0, "untagged", "-b 128 -t");
    const auto sixteenKilohertz = encoded (drumLoop (1, 16000.0), 16000.0, "sixteen", "-b 32");
    const auto mono = encoded (drumLoop (1, 44100.0), 44100.0, "mono", "-b 64");
    // What `cat` gives for files that start with an ID3v2 tag; its picture holds patterns that read as headers.
    const auto withId3v2 = [] (const juce::MemoryBlock& mp3) { return joined ({ id3v2Tag (randomBytes (41, 40 << 10), false), mp3 }); };
    const auto frames = frameBounds (untagged);
    ASSERT_GT (frames.size(), 8u);

    const auto emptyId3v2 = text ("ID3\x04\0\0\0\0\0\0", 10);
    const juce::uint8 freeFormatHeader[4] { 0xff, 0xfb, 0x00, 0x64 };      // MPEG-1 Layer III, 44.1 kHz
    const juce::uint8 freeFormatHeader25[4] { 0xff, 0xe3, 0x00, 0x64 };    // MPEG-2.5 Layer III, 11.025 kHz
    const auto headers = repeatedHeader (freeFormatHeader, 8 << 20);
    const auto threeAndAHalfFrames = bytesBetween (untagged, 0, (frames[3] + frames[4]) / 2);
    const auto threeFrames = bytesBetween (untagged, 0, frames[3]);
    const auto sixFrames = bytesBetween (untagged, 0, frames[6]);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::MemoryBlock asLameReads; // the file decodes as lame decodes these bytes; empty: it is refused
        int leading = 0;               // frames lame leaves out at the start
        juce::String error;
        bool damagedInTheMiddle = false; // compared with lame's decode away from the damage
    };
    const Case cases[] {
        // The search for the first frame ends 8 MB after the tags; the frames are followed to their end.
        { "first frame at 7.9 MB", joined ({ emptyId3v2, juce::MemoryBlock (7900000, true), thirty320 }), thirty320 },
        { "first frame at 8.0 MB", joined ({ emptyId3v2, juce::MemoryBlock (8000000, true), thirty320 }), thirty320 },
        // The stream goes on past the count in the same format: read on, its padding off at its real end.
        { "Info count 1", withInfoFrameCount (tagged, 1), withInfoFrameCount (tagged, 1) },
        { "Info count 10", withInfoFrameCount (tagged, 10), withInfoFrameCount (tagged, 10) },
        // With a checksum after each header, lame writes the Info tag right after the side information all
        // the same: the file decodes as it does with the count untouched.
        { "Info count 1, checksummed frames", withInfoFrameCount (checksummed, 1), checksummed },
        { "Info count 10, checksummed frames", withInfoFrameCount (checksummed, 10), checksummed },
        { "a file joined to one in the same format", joined ({ tagged, tagged }), joined ({ tagged, tagged }) },
        { "a 16 kHz file joined to a 44.1 kHz one", joined ({ tagged, sixteenKilohertz }), joined ({ tagged, sixteenKilohertz }) },
        // lame reads the mono frames as stereo ones, with errors: the first file alone is what it should give.
        { "a mono file joined to a stereo one", joined ({ tagged, mono }), tagged },
        // The second file's ID3v2 tag is stepped over where frames of the same stream follow it, and nowhere else.
        { "a file joined to one in the same format, each with an ID3v2 tag", joined ({ withId3v2 (tagged), withId3v2 (tagged) }),
          joined ({ withId3v2 (tagged), withId3v2 (tagged) }) },
        { "a 16 kHz file with an ID3v2 tag joined to a 44.1 kHz one", joined ({ withId3v2 (tagged), withId3v2 (sixteenKilohertz) }),
          joined ({ withId3v2 (tagged), withId3v2 (sixteenKilohertz) }) },
        { "an ID3v2 tag, then noise, after the audio", joined ({ tagged, withId3v2 (randomBytes (6, 40 << 10)) }), tagged },
        // So are the tags written at the end of the first file.
        { "a file joined to one in the same format, each with ID3v2 and ID3v1 tags", joined ({ titled, titled }), joined ({ titled, titled }) },
        { "a file joined to one in the same format after an APEv2 tag",
          joined ({ tagged, apeTag ({ { "Cover Art (Front)", randomBytes (43, 20000), true } }, true), tagged }), joined ({ tagged, tagged }) },
        { "a file joined to one in the same format after Lyrics3 and ID3v1 tags", joined ({ tagged, lyrics3v2Tag(), id3v1Tag(), tagged }),
          joined ({ tagged, tagged }) },
        { "a file joined to one in the same format after extended and plain ID3v1 tags",
          joined ({ tagged, extendedId3v1Tag(), id3v1Tag(), tagged }), joined ({ tagged, tagged }) },
        { "an ID3v1 tag, then noise, after the audio", joined ({ tagged, id3v1Tag(), randomBytes (7, 40 << 10) }), tagged },
        // Stray bytes after the tags, and tags whose size is wrong, are stepped over as damage: the joined
        // file's frames follow.
        { "a file joined to one in the same format after an ID3v1 tag and 500 stray bytes",
          joined ({ tagged, id3v1Tag(), randomBytes (9, 500), tagged }), {}, 0, {}, true },
        { "a file joined to one in the same format after an ID3v2 tag and 10 stray bytes",
          joined ({ tagged, id3v2Tag ({}, false), randomBytes (10, 10), tagged }), {}, 0, {}, true },
        { "a file joined to one in the same format after a Lyrics3 tag of 20 fields", joined ({ tagged, lyrics3v2Tag (20), id3v1Tag(), tagged }),
          joined ({ tagged, tagged }) },
        { "a file joined to one in the same format after a Lyrics3 tag whose size is wrong",
          joined ({ tagged, lyrics3v2Tag (2, 7), id3v1Tag(), tagged }), {}, 0, {}, true },
        { "a file joined to one in the same format after an ID3v2 tag whose size is 20 bytes too large",
          joined ({ tagged, id3v2WithSizeOff (20), tagged }), {}, 0, {}, true },
        // Between the two, a 16 kHz stream ends the audio: it is no damage to step over.
        { "a 16 kHz file joined between two 44.1 kHz ones", joined ({ tagged, sixteenKilohertz, tagged }), tagged },
        // Damage costs the frames it covers, whatever chance headers it holds: after these zeros, the rest of
        // the frame they cut holds one that libmpg123 takes for an 8 kHz header.
        { "1000 zeros inserted 4 KB before the middle", joined ({ bytesBetween (twenty128, 0, middle - 4000), juce::MemoryBlock (1000, true),
          bytesBetween (twenty128, middle - 4000, twenty128.getSize()) }), {}, 0, {}, true },
        { "500 random bytes written over the middle", overwritten, {}, 0, {}, true },
        // Cut in its fourth frame: three frames of audio. The frame cut short is not decoded (lame makes a
        // frame of what it holds, the mpg123 program does not).
        { "3.5 frames", threeAndAHalfFrames, threeFrames, 529 },
        { "3.5 frames after an ID3v2 tag", joined ({ emptyId3v2, threeAndAHalfFrames }), threeFrames, 529 },
        // Three frames that do not run to the end of the file are a chance pattern, as in noise.
        { "3 frames, then noise", joined ({ threeFrames, randomBytes (5, 2000) }), {}, 0, Text::notAudio },
        // Headers packed together, too close for a frame's side information: no frames.
        { "8 MB of free-format headers", headers, {}, 0, Text::notAudio },
        { "8 MB of MPEG-2.5 free-format headers", repeatedHeader (freeFormatHeader25, 8 << 20), {}, 0, Text::notAudio },
        { "six frames, then 8 MB of free-format headers", joined ({ sixFrames, headers }), sixFrames, 529 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file ("case.mp3");
        ASSERT_TRUE (writeBytes (file, c.bytes));
        const auto decoded = Engine::decodeSampleFile (file);
        if (c.asLameReads.isEmpty() && ! c.damagedInTheMiddle)
        {
            EXPECT_EQ (decoded.data, nullptr);
            EXPECT_EQ (decoded.error, c.error);
            continue;
        }

        if (decoded.data == nullptr)
        {
            ADD_FAILURE() << "refused: " << decoded.error;
            continue;
        }
        const auto forLame = scratch.file ("for-lame.mp3");
        ASSERT_TRUE (writeBytes (forLame, c.damagedInTheMiddle ? c.bytes : c.asLameReads));
        const auto lame = decodeWithLame (scratch, forLame);
        ASSERT_GT (lame.getNumChannels(), 0);
        if (c.damagedInTheMiddle)
            EXPECT_EQ (differenceFromLameAwayFromDamage (decoded.data->buffer, lame).toStdString(), "");
        else
            EXPECT_EQ (differenceFromLame (decoded.data->buffer, lame, c.leading).toStdString(), "");
    }
}

//==============================================================================
// Damage in the middle of a loop costs the frames it covers and those whose bit reservoir reaches into it,
// and nothing more: the audio before and after it is the undamaged file's, sample for sample, and nothing
// between is louder than the undamaged file's peak (a frame decoded from other bytes than its own gives
// bursts far beyond it). Where bytes are inserted no frame is lost: the frames they reach decode as silence of
// their length, and the loop keeps its timing. Copies of the file's own frame headers in the damage are no
// frames. A file cut off keeps the encoder's padding at the cut, damage or not.
TEST (SampleDecodeMp3, DamageCostsOnlyTheFramesItReaches)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto loop = drumLoop (2, 44100.0);
    juce::AudioBuffer<float> twentySeconds (2, loop.getNumSamples() * 10);
    for (int at = 0; at < twentySeconds.getNumSamples(); at += loop.getNumSamples())
        for (int c = 0; c < 2; ++c)
            twentySeconds.copyFrom (c, at, loop, c, 0, loop.getNumSamples());
    const auto whole = bytesOf (encodeMp3 (scratch, twentySeconds, 44100.0, "twenty", "-b 128"));
    const auto bounds = frameBounds (whole);
    ASSERT_GT (bounds.size(), 400u);
    const auto cutAt = (bounds[300] + bounds[301]) / 2;

    const auto zeros = [] (size_t n) { return juce::MemoryBlock (n, true); };
    const auto headerCopies = [&whole, &bounds] (size_t n)
    {
        juce::MemoryBlock b (n);
        for (size_t i = 0; i < n; ++i)
            b[i] = whole[bounds[1 + (i / 4 * 7) % (bounds.size() - 2)] + i % 4];
        return b;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock damage;
        std::vector<size_t> frames; // inserted into, or written over from, the middle of these frames
        bool inserted;
        bool cut = false;           // the file cut off in frame 300
    };
    const std::vector<size_t> everyFifty { 50, 100, 150, 200, 250, 350, 400, 450, 500, 550, 600, 650 };
    const Case cases[] {
        { "10 zeros inserted", zeros (10), everyFifty, true },
        { "10 header copies inserted", headerCopies (10), everyFifty, true },
        { "1000 header copies written over", headerCopies (1000), { 120, 330, 510 }, false },
        { "1000 header copies inserted", headerCopies (1000), { 120, 330, 510 }, true },
        { "500 random bytes written over", randomBytes (12, 500), { 120, 330, 510 }, false },
        { "10 zeros inserted in a file cut off", zeros (10), { 100, 200 }, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto undamaged = c.cut ? bytesBetween (whole, 0, cutAt) : whole;
        const auto cleanFile = scratch.file ("clean.mp3");
        ASSERT_TRUE (writeBytes (cleanFile, undamaged));
        const auto cleanDecode = Engine::decodeSampleFile (cleanFile);
        ASSERT_NE (cleanDecode.data, nullptr) << cleanDecode.error;
        const auto& clean = cleanDecode.data->buffer;
        const auto cleanPeak = std::max (clean.getMagnitude (0, 0, clean.getNumSamples()), clean.getMagnitude (1, 0, clean.getNumSamples()));

        for (const auto frame : c.frames)
        {
            SCOPED_TRACE ("frame " + std::to_string (frame));
            const auto at = bounds[frame] + 200;
            const auto after = at + (c.inserted ? 0 : c.damage.getSize());
            const auto file = scratch.file ("damaged.mp3");
            ASSERT_TRUE (writeBytes (file, joined ({ bytesBetween (undamaged, 0, at), c.damage, bytesBetween (undamaged, after, undamaged.getSize()) })));
            const auto decoded = Engine::decodeSampleFile (file);
            ASSERT_NE (decoded.data, nullptr) << decoded.error;
            const auto& audio = decoded.data->buffer;

            // The frames the damage reaches, and those whose reservoir or whose decoder's overlap reaches into
            // those; the decoder delivers frame k's samples from (k - 1) * 1152 - 1105 on.
            auto last = frame;
            while (bounds[last + 1] < after)
                ++last;
            const auto firstSample = (int) std::max<juce::int64> (0, ((juce::int64) frame - 2) * 1152 - 1105);
            const auto endSample = (int) std::min<juce::int64> (clean.getNumSamples(), ((juce::int64) last + 6) * 1152 - 1105);
            const int lost = clean.getNumSamples() - audio.getNumSamples();
            if (c.inserted)
                EXPECT_EQ (lost, 0);
            EXPECT_TRUE (lost >= 0 && lost % 1152 == 0 && lost / 1152 <= (int) (last - frame) + 2) << lost << " frames lost";
            if (lost < 0 || endSample - lost <= firstSample)
                continue;

            juce::String difference;
            for (int ch = 0; ch < 2 && difference.isEmpty(); ++ch)
            {
                for (int i = 0; i < firstSample && difference.isEmpty(); ++i)
                    if (audio.getSample (ch, i) != clean.getSample (ch, i))
                        difference = "before the damage, at " + juce::String (i);
                for (int i = endSample; i < clean.getNumSamples() && difference.isEmpty(); ++i)
                    if (audio.getSample (ch, i - lost) != clean.getSample (ch, i))
                        difference = "after the damage, at " + juce::String (i);
            }
            EXPECT_EQ (difference.toStdString(), "");
            const auto peak = std::max (audio.getMagnitude (0, firstSample, endSample - lost - firstSample),
                                        audio.getMagnitude (1, firstSample, endSample - lost - firstSample));
            EXPECT_LE (peak, cleanPeak);
        }
    }
}

//==============================================================================
namespace
{
// A stream over bytes in memory that counts the bytes read from `mark` on.
class CountingStream final : public juce::InputStream
{
public:
    CountingStream (const juce::MemoryBlock& bytes, juce::int64 markAt) : in (bytes, false), mark (markAt) {}

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 position) override { return in.setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto from = in.getPosition();
        const auto got = in.read (destination, bytes);
        readFromMark += std::max<juce::int64> (0, from + got - std::max (from, mark));
        return got;
    }

    juce::MemoryInputStream in;
    const juce::int64 mark;
    juce::int64 readFromMark = 0;
};
} // namespace

// The tags between two joined files are walked within the audio: an ID3v2 tag whose size points past it,
// into the picture of the APEv2 tag at the end of the file (where "LYRICSBEGIN" stands), reads nothing of
// that picture, and is stepped over as damage to the joined file's frames.
TEST (SampleDecodeMp3, TheTagWalkReadsNothingPastTheAudio)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto part = bytesOf (encodeMp3 (scratch, drumLoop (2, 44100.0), 44100.0, "part", "-b 128"));
    ASSERT_FALSE (part.isEmpty());
    const char* const key = "Cover Art (Front)";
    const auto ape = apeTag ({ { key, joined ({ text ("LYRICSBEGIN"), randomBytes (44, 4 << 20) }), true } }, true);
    auto id3 = id3v2Tag ({}, false);
    const auto apeStart = 2 * part.getSize() + id3.getSize();
    const auto lyricsAt = apeStart + 32 + 8 + std::strlen (key) + 1; // after the header and the item's sizes and key
    id3.copyFrom (syncSafe ((juce::uint32) (lyricsAt - part.getSize() - 10)).getData(), 6, 4);
    const auto audio = joined ({ part, id3, part });
    const auto bytes = joined ({ audio, ape });

    CountingStream in (bytes, (juce::int64) apeStart);
    AudioFileProbe::probeMp3 (in, Engine::kMaxDecodeSeconds);
    EXPECT_LT (in.readFromMark, 1024); // the tag's footer and the marks before it

    const auto file = scratch.file ("joined.mp3");
    const auto forLame = scratch.file ("for-lame.mp3");
    ASSERT_TRUE (writeBytes (file, bytes) && writeBytes (forLame, audio));
    const auto decoded = Engine::decodeSampleFile (file);
    ASSERT_NE (decoded.data, nullptr) << decoded.error;
    const auto lame = decodeWithLame (scratch, forLame);
    ASSERT_GT (lame.getNumChannels(), 0);
    EXPECT_EQ (differenceFromLameAwayFromDamage (decoded.data->buffer, lame).toStdString(), "");
}
