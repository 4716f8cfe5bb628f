// MP3 files with tags after their audio (APEv2, ID3v1, Lyrics3, an ID3v2 tag appended at the end): the
// tags are no part of the stream, whatever bytes they hold, so a tagged file decodes exactly as the
// same file without them.
#include "TestAudioFiles.h"
#include "decode/AudioFileProbe.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TestAudio;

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

// Lyrics3 v2: fields of id, five-digit size and text, then the size of it all in six digits.
juce::MemoryBlock lyrics3v2Tag()
{
    const juce::String fields = juce::String ("LYRICSBEGIN") + "IND00003" + "110" + "LYR00024" + "[00:00]one two three four";
    return text ((fields + juce::String (fields.length()).paddedLeft ('0', 6) + "LYRICS200").toRawUTF8());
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
} // namespace

//==============================================================================
// Each tag kind after CBR, VBR and 22.05 kHz files. In the random item and in each file's picture, the
// first pattern after the last frame that reads as a frame header of the stream's kind has the
// intensity-stereo bit set (a mode the framework's decoder mishandles); the tag is still no part of the
// stream and decides nothing.
TEST (SampleDecodeMp3Tags, TaggedFileDecodesAsItsUntaggedTwin)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto random = randomBytes (92, 60000);
    struct Source
    {
        const char* name;
        double rate;
        const char* options;
        juce::int64 pictureSeed;
    };
    const Source sources[] {
        { "cbr", 44100.0, "-b 128", 4 },
        { "vbr", 44100.0, "-V 2", 4 },
        { "low-rate", 22050.0, "-b 64", 12 },
    };

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.name);
        const int frames = (int) (source.rate * 2.0);
        const auto mp3 = encodeMp3 (scratch, makeSignal (2, frames), source.rate, source.name, source.options);
        ASSERT_TRUE (mp3.existsAsFile());
        const auto untagged = Engine::decodeSampleFile (mp3);
        ASSERT_NE (untagged.data, nullptr) << untagged.error;
        ASSERT_EQ (untagged.data->buffer.getNumSamples(), frames); // the encoder's delay and padding taken off

        const auto audio = bytesOf (mp3);
        const auto picture = pngLikeImage (source.pictureSeed);
        const auto textItem = ApeItem { "Title", text ("Kick and snare"), false };

        struct Case
        {
            const char* name;
            juce::MemoryBlock tags;
        };
        const Case cases[] {
            { "APEv2 with a random binary item", apeTag ({ textItem, { "Cover Art (Front)", random, true } }, true) },
            { "APEv2 with a picture", apeTag ({ textItem, { "Cover Art (Front)", joined ({ text ("cover.png", 10), picture }), true } }, true) },
            { "ID3v1", id3v1Tag() },
            { "Lyrics3 v2 and ID3v1", joined ({ lyrics3v2Tag(), id3v1Tag() }) },
            { "ID3v2 appended", id3v2Tag (random, false) },
            { "ID3v2 appended, with footer", id3v2Tag (random, true) },
            { "APEv2 without header, and ID3v1", joined ({ apeTag ({ textItem, { "Cover Art (Front)", random, true } }, false), id3v1Tag() }) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto bytes = joined ({ audio, c.tags });
            const auto file = scratch.file (juce::String (source.name) + "-tagged.mp3");
            ASSERT_TRUE (writeBytes (file, bytes));
            const auto tagged = Engine::decodeSampleFile (file);
            EXPECT_EQ (differenceFrom (tagged, *untagged.data).toStdString(), "");

            // Nor is the framework's reader, which looks ahead for headers, shown the tags.
            juce::MemoryInputStream in (bytes, false);
            EXPECT_EQ (AudioFileProbe::probeMp3 (in).readerBytes, (juce::int64) audio.getSize());
        }
    }
}
