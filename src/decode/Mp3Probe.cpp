// MPEG audio frame count. The framework's MP3 reader guesses a stream's length as 1152 frames per MPEG
// frame, twice the truth for MPEG-2 and 2.5 (8 to 24 kHz), and pads what it cannot decode with
// silence. Walking the frame headers gives the real count, and a LAME/Info tag gives the encoder's
// delay and padding, so the decoded audio lines up with the file that was encoded.
//
// The reader takes the stream's rate, channel count and layer from the first header it accepts, be it a
// damaged first frame or a pattern inside a tag whose size is wrong; so it is shown the file from the
// first frame that is followed by another of the same stream.
//
// Tags that writers append after the audio (APEv2, ID3v1, Lyrics3, an ID3v2 tag at the end) are no part
// of the stream, and their binary items (cover pictures) hold patterns that read as frame headers: the
// audio ends where they begin, the reader is shown nothing after that, and no pattern in them counts.
//
// Its Layer III decoder also mishandles intensity stereo: a granule whose right channel reaches the top
// scale factor band makes it write past its spectrum buffer, and MPEG-2 intensity positions above 15 read
// past its tables. Which granules do so shows only deep in the Huffman data, so files whose frames use
// intensity stereo (which common encoders never write) are not handed to it.
#include "decode/AudioFileProbe.h"

#include <cstring>

namespace AudioFileProbe
{
namespace
{
// The decoder's own delay (its synthesis filter bank) before the encoder's first sample comes out.
constexpr int kDecoderDelay = 529;

// The reader looks this far for the first frame; so do we.
constexpr int kSearchBytes = 32768;

// Bit rates in kbit/s by family (MPEG-1; MPEG-2 and 2.5), layer and bit-rate index (15 is no rate).
constexpr int kKbps[2][3][16] = {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
};

// Sample rates by version (MPEG-1, MPEG-2, MPEG-2.5) and rate index (3 is no rate).
constexpr int kSampleRates[3][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };

struct FrameHeader
{
    int version = 0;   // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int layer = 0;     // 1..3
    int sampleRate = 0;
    int bytes = 0;     // whole frame, header included
    int samples = 0;   // per channel
    bool mono = false;

    bool sameStreamAs (const FrameHeader& o) const
    {
        return version == o.version && layer == o.layer && sampleRate == o.sampleRate;
    }
};

// A frame header at p (four bytes), or a header with no bytes when these are none (free-format
// frames have no size of their own and are not followed here).
FrameHeader parseHeader (const juce::uint8* p)
{
    FrameHeader h;
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return h;

    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;

    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
        return h;

    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    const int family = h.version == 1 ? 0 : 1;
    h.sampleRate = kSampleRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
    const int bitrate = kKbps[family][h.layer - 1][bitrateIndex] * 1000;
    h.mono = (p[3] >> 6) == 3;

    if (h.layer == 1)
    {
        h.samples = 384;
        h.bytes = (12 * bitrate / h.sampleRate + padding) * 4;
    }
    else
    {
        const bool lowRateLayer3 = h.layer == 3 && h.version != 1;
        h.samples = lowRateLayer3 ? 576 : 1152;
        h.bytes = (lowRateLayer3 ? 72 : 144) * bitrate / h.sampleRate + padding;
    }
    return h;
}

struct Bytes
{
    juce::MemoryBlock block;
    const juce::uint8* data() const { return static_cast<const juce::uint8*> (block.getData()); }
    juce::int64 size() const { return (juce::int64) block.getSize(); }
};

// An ID3v2 tag's header (mark "ID3") or footer ("3DI") as the reader checks a header: the mark, a revision
// byte that is not 0xff and a size in seven-bit digits. Ten bytes.
bool isId3v2Mark (const juce::uint8* d, const char* mark)
{
    return std::memcmp (d, mark, 3) == 0 && d[4] != 0xff && ((d[6] | d[7] | d[8] | d[9]) & 0x80) == 0;
}

juce::int64 sevenBitDigits (const juce::uint8* d)
{
    return (juce::int64) d[0] << 21 | (juce::int64) d[1] << 14 | (juce::int64) d[2] << 7 | (juce::int64) d[3];
}

// Where the reader starts looking: after one ID3v2 tag, as it reads the tag's size.
juce::int64 startAfterId3 (const Bytes& b)
{
    if (b.size() >= 10 && isId3v2Mark (b.data(), "ID3"))
        return 10 + sevenBitDigits (b.data() + 6);
    return 0;
}

// A tag that starts where the frames stop: ID3v1 (or its extension), APEv2 with a header, Lyrics3, or an
// ID3v2 tag appended to the audio.
bool startsTrailingTag (const Bytes& b, juce::int64 pos)
{
    const auto* p = b.data() + pos;
    const auto left = b.size() - pos;
    const auto is = [p, left] (const char* id) { return left >= (juce::int64) std::strlen (id) && std::memcmp (p, id, std::strlen (id)) == 0; };
    return is ("TAG") || is ("APETAGEX") || is ("LYRICSBEGIN") || (left >= 10 && isId3v2Mark (p, "ID3"));
}

// The tags at the end of the file (ID3v1, Lyrics3, APEv2, an ID3v2 tag with a footer), each found from its
// end back, in any order: the start of the last one found, or `end` when there is none. None reaches
// before `start`.
juce::int64 startOfTrailingTags (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    const auto bytesAt = [&in] (juce::int64 pos, int n)
    {
        juce::MemoryBlock m;
        if (in.setPosition (pos))
            in.readIntoMemoryBlock (m, n);
        m.setSize ((size_t) n, true);
        return m;
    };
    const auto has = [] (const juce::MemoryBlock& m, int at, const char* id) { return std::memcmp (m.begin() + at, id, std::strlen (id)) == 0; };
    const auto u8 = [] (const juce::MemoryBlock& m) { return reinterpret_cast<const juce::uint8*> (m.getData()); };

    // No real file holds more; a file made of nothing but small tags is not walked tag by tag.
    constexpr int kMaxTags = 16;
    for (int tags = 0; tags < kMaxTags; ++tags)
    {
        juce::int64 tagStart = -1;

        if (end - start >= 128 && has (bytesAt (end - 128, 3), 0, "TAG"))
            tagStart = end - 128;

        if (tagStart < 0 && end - start >= 32)
        {
            const auto footer = bytesAt (end - 32, 32);
            if (has (footer, 0, "APETAGEX"))
            {
                // The size counts the items and the footer; a flag says whether a header comes first.
                const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (u8 (footer) + 12);
                const auto flags = juce::ByteOrder::littleEndianInt (u8 (footer) + 20);
                const auto first = end - size - ((flags & 0x80000000u) != 0 ? 32 : 0);
                if (size >= 32 && first >= start)
                    tagStart = first;
            }
        }

        if (tagStart < 0 && end - start >= 20)
        {
            const auto footer = bytesAt (end - 10, 10);
            if (isId3v2Mark (u8 (footer), "3DI"))
            {
                const auto first = end - 20 - sevenBitDigits (u8 (footer) + 6);
                if (first >= start && has (bytesAt (first, 3), 0, "ID3"))
                    tagStart = first;
            }
        }

        if (tagStart < 0 && end - start >= 15 + 11)
        {
            const auto tail = bytesAt (end - 15, 15);
            if (has (tail, 6, "LYRICS200"))
            {
                // Version 2 gives its size in six digits before its end mark.
                juce::int64 size = 0;
                for (int i = 0; i < 6 && size >= 0; ++i)
                    size = juce::CharacterFunctions::isDigit ((char) u8 (tail)[i]) ? size * 10 + (u8 (tail)[i] - '0') : -1;
                const auto first = end - 15 - size;
                if (size >= 11 && first >= start && has (bytesAt (first, 11), 0, "LYRICSBEGIN"))
                    tagStart = first;
            }
            else if (has (tail, 6, "LYRICSEND"))
            {
                // Version 1 holds up to 5100 bytes of lyrics between its marks.
                const auto from = std::max (start, end - 9 - 5100 - 11);
                const auto text = bytesAt (from, (int) (end - 9 - from));
                for (auto i = (juce::int64) text.getSize() - 11; i >= 0 && tagStart < 0; --i)
                    if (has (text, (int) i, "LYRICSBEGIN"))
                        tagStart = from + i;
            }
        }

        if (tagStart < 0)
            break;
        end = tagStart;
    }
    return end;
}

FrameHeader headerAt (const Bytes& b, juce::int64 pos)
{
    return pos >= 0 && pos + 4 <= b.size() ? parseHeader (b.data() + pos) : FrameHeader();
}

// A frame whose whole body is in the file and that is followed by another frame of the same stream, by
// the end of the audio or by a tag: not a chance pattern in other data.
bool isFrameAt (const Bytes& b, juce::int64 pos, const FrameHeader* stream)
{
    const auto h = headerAt (b, pos);
    if (h.bytes < 4 || (stream != nullptr && ! h.sameStreamAs (*stream)) || pos + h.bytes > b.size())
        return false;

    const auto next = pos + h.bytes;
    if (next + 4 > b.size())
        return true;

    const auto following = headerAt (b, next);
    return (following.bytes >= 4 && following.sameStreamAs (h)) || startsTrailingTag (b, next);
}

juce::int64 findFrame (const Bytes& b, juce::int64 from, const FrameHeader* stream)
{
    for (auto pos = from; pos < std::min (b.size() - 3, from + kSearchBytes); ++pos)
        if (isFrameAt (b, pos, stream))
            return pos;
    return -1;
}

//==============================================================================
// The framework's reader, followed over the bytes it is shown as it reads them. Which frames it decodes
// differs from the chain of real frames wherever the file is damaged, so its intensity-stereo frames are
// found by doing what it does:
// - from where it stands it takes the first header it accepts within its search reach (after its first
//   frame, only a header of the same layer as the frame before, whatever the channels or rate);
// - at its first frame, and at the frame after bytes it had to skip, it looks for a Xing/Info tag at the
//   bytes where it stands, and skips the size the tag's header gives instead of decoding it;
// - it reads each frame to the end its header gives, and stops at a free-format header.
juce::uint32 bigEndianAt (const Bytes& b, juce::int64 pos) { return juce::ByteOrder::bigEndianInt (b.data() + pos); }

bool readerAccepts (juce::uint32 header, int previousLayer)
{
    const int layer = 4 - (int) ((header >> 17) & 3);
    return (header & 0xffe00000) == 0xffe00000 && layer != 4 && (previousLayer <= 0 || layer == previousLayer)
        && ((header >> 12) & 15) != 15 && ((header >> 10) & 3) != 3 && (header & 3) != 2;
}

juce::int64 readerHeaderFrom (const Bytes& b, juce::int64 pos, juce::int64 end, int previousLayer)
{
    for (auto p = pos; p + 4 <= end && p <= pos + kSearchBytes - 3; ++p)
        if (readerAccepts (bigEndianAt (b, p), previousLayer))
            return p;
    return -1;
}

// The bytes the reader steps over for a Xing/Info tag read at pos (0: it finds none there).
int readerTagSkip (const Bytes& b, juce::int64 pos, juce::int64 end)
{
    if (pos + 4 > end)
        return 0;
    const auto* d = b.data() + pos;
    if (((d[1] >> 1) & 3) != 1)
        return 0;

    const int type = (d[1] >> 3) & 1;   // 1: MPEG-1 sizes, 0: MPEG-2 and 2.5
    const int rateIndex = (d[2] >> 2) & 3;
    const bool mono = ((d[3] >> 6) & 3) == 3;
    const int tagAt = type != 0 ? (mono ? 21 : 36) : (mono ? 13 : 21);

    if (pos + tagAt + 4 > end || (std::memcmp (d + tagAt, "Xing", 4) != 0 && std::memcmp (d + tagAt, "Info", 4) != 0))
        return 0;
    // With no sample rate, or no bit rate, the reader steps a single byte.
    if (rateIndex == 3)
        return 1;
    const int bitrate = kKbps[type != 0 ? 0 : 1][2][d[2] >> 4];
    const int rate = kSampleRates[(d[1] >> 4) == 0xe ? 2 : type != 0 ? 0 : 1][rateIndex];
    return std::max (1, ((type + 1) * 72000 * bitrate) / rate);
}

// The frame's bytes after its header as the reader counts them; 0 for a free-format header, where it stops.
int readerFrameBytes (juce::uint32 header)
{
    const bool mpeg25 = (header & (1u << 20)) == 0;
    const int lsf = mpeg25 ? 1 : ((header & (1u << 19)) != 0 ? 0 : 1);
    const int layer = 4 - (int) ((header >> 17) & 3);
    const int rate = kSampleRates[mpeg25 ? 2 : lsf][(header >> 10) & 3];
    const int bitrateIndex = (int) (header >> 12) & 15;
    const int padding = (int) (header >> 9) & 1;

    if (bitrateIndex == 0)
        return 0;
    if (layer == 1)
        return ((kKbps[lsf][0][bitrateIndex] * 12000) / rate + padding) * 4 - 4;
    if (layer == 2)
        return (kKbps[lsf][1][bitrateIndex] * 144000) / rate + padding - 4;
    return (kKbps[lsf][2][bitrateIndex] * 144000) / (rate << lsf) + padding - 4;
}

bool readerDecodesIntensityStereo (const Bytes& b, juce::int64 from, juce::int64 end)
{
    int layer = 0;
    bool firstFrame = true, afterSkippedBytes = false;

    for (auto pos = from; pos + 4 <= end;)
    {
        const auto at = readerHeaderFrom (b, pos, end, layer);

        if (firstFrame || afterSkippedBytes)
        {
            afterSkippedBytes = false;
            if (const auto skip = readerTagSkip (b, pos, end); skip > 0)
            {
                pos += skip;
                continue;
            }
        }

        if (at < 0)
            return false;
        afterSkippedBytes = at > pos;

        const auto header = bigEndianAt (b, at);
        const auto frameBytes = readerFrameBytes (header);
        if (frameBytes <= 0)
            return false;
        layer = 4 - (int) ((header >> 17) & 3);
        if (layer == 3 && ((header >> 6) & 3) == 1 && ((header >> 4) & 1) != 0)
            return true;

        firstFrame = false;
        pos = at + 4 + frameBytes;
    }
    return false;
}

// The encoder's delay and padding from a Xing/Info frame's LAME extension; both -1 without one.
struct GaplessInfo
{
    bool isTagFrame = false;
    juce::int64 frames = -1; // the audio frames the tag says the stream has
    int delay = -1, padding = -1;
};

GaplessInfo readInfoTag (const Bytes& b, juce::int64 pos, const FrameHeader& h)
{
    GaplessInfo g;
    if (h.layer != 3)
        return g;

    const int sideInfo = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const auto* frame = b.data() + pos;
    const auto* xing = frame + 4 + sideInfo;
    if (4 + sideInfo + 8 > h.bytes || (std::memcmp (xing, "Xing", 4) != 0 && std::memcmp (xing, "Info", 4) != 0))
        return g;

    g.isTagFrame = true; // the reader skips it: it holds no audio
    const auto flags = juce::ByteOrder::bigEndianInt (xing + 4);
    if ((flags & 1) != 0 && 4 + sideInfo + 12 <= h.bytes)
        g.frames = juce::ByteOrder::bigEndianInt (xing + 8);
    int offset = 4 + sideInfo + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);

    if (offset + 24 <= h.bytes && (std::memcmp (frame + offset, "LAME", 4) == 0 || std::memcmp (frame + offset, "Lav", 3) == 0))
    {
        const auto* p = frame + offset + 21;
        g.delay = (p[0] << 4) | (p[1] >> 4);
        g.padding = ((p[1] & 0x0f) << 8) | p[2];
    }
    return g;
}
} // namespace

Layout probeMp3 (juce::InputStream& in)
{
    // Enough of the file for any 30 s of MPEG audio after a tag of any size; a longer file is cut in
    // decoding anyway, and only a file read to its end has its padding removed.
    constexpr juce::int64 kWindowBytes = 8 << 20;
    Bytes b;
    in.setPosition (0);
    in.readIntoMemoryBlock (b.block, 10);
    const auto start = startAfterId3 (b);
    auto audioEnd = std::max (start, startOfTrailingTags (in, start, in.getTotalLength()));
    b.block.reset();
    // The tags themselves (cover art can be many megabytes) are never read.
    if (audioEnd > start && in.setPosition (start))
        in.readIntoMemoryBlock (b.block, (ssize_t) std::min (audioEnd - start, kWindowBytes));
    bool wholeFile = b.size() == audioEnd - start;

    Layout l;
    auto pos = findFrame (b, 0, nullptr);
    if (pos < 0)
    {
        l.error = Text::noAudio;
        return l;
    }
    const auto chainStart = pos;
    l.readerStart = start + pos;

    const auto first = headerAt (b, pos);
    const auto gapless = readInfoTag (b, pos, first);
    if (gapless.isTagFrame)
        pos += first.bytes;

    // Count frames, stepping over damage the way the reader resynchronises.
    juce::int64 frames = 0;
    while (pos >= 0 && pos + 4 <= b.size())
    {
        const bool frame = isFrameAt (b, pos, &first);

        // A tag where the frames stop ends the audio: nothing in it is a frame.
        if (! frame && startsTrailingTag (b, pos))
        {
            audioEnd = start + pos;
            wholeFile = true;
            break;
        }

        if (frame)
        {
            ++frames;
            pos += headerAt (b, pos).bytes;
        }
        else
        {
            pos = findFrame (b, pos + 1, &first);
        }
    }

    if (frames < 1)
    {
        l.error = Text::noAudio;
        return l;
    }

    // The reader is shown the audio up to the tags after it, and no more than was looked at here.
    const auto viewEnd = std::min (audioEnd - start, b.size());
    if (readerDecodesIntensityStereo (b, chainStart, viewEnd))
    {
        l.error = Text::unsupportedEncoding;
        return l;
    }

    l.frames = frames * first.samples;
    l.exact = true;
    l.blockFrames = first.samples;
    // The reader looks up to 32 KB ahead for its next header, past damage or past the last frame when read
    // on: it is not shown the tags.
    if (start + viewEnd < in.getTotalLength())
        l.readerBytes = start + viewEnd;

    if (gapless.delay >= 0 && gapless.delay + gapless.padding < l.frames)
    {
        l.skipFrames = gapless.delay + kDecoderDelay;
        if (wholeFile && (gapless.frames < 0 || gapless.frames == frames)) // padding sits at the real end only
            l.keepFrames = l.frames - gapless.delay - gapless.padding;
    }
    return l;
}

} // namespace AudioFileProbe
