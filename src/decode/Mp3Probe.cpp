// MPEG audio: where the stream's real frames start and end. libmpg123 decodes the stream (the encoder's
// delay and padding taken off by it); it is shown the frames and nothing else.
//
// The stream starts at the first frame that begins a chain of frames of one stream, wherever that lies
// after the ID3v2 tags at the start of the file: a gap of padding or of a further tag is stepped over, and
// a chance pattern that reads as a header (in a tag, or in a file that is no audio) starts no such chain.
// A file with no other mark of MPEG audio is taken as such only on that chain. The first frame is looked
// for within the first 8 MB after the tags; from there the frames are followed as far as the audio goes,
// up to what the decoder keeps.
//
// Damage between frames is stepped over to the next frame of the stream, as far as libmpg123 would step
// over it; where no frame follows, or where a chain of frames of another format begins (a file joined in
// another rate or channel count), the stream ends, and the decoder is not shown the rest. Damage holds
// patterns that libmpg123 takes for headers of other formats: the decoder is shown the frames alone, the
// damage between them left out.
//
// Tags that writers append after the audio (APEv2, ID3v1, Lyrics3, an ID3v2 tag at the end) are no part
// of the stream, and their binary items (cover pictures) hold patterns that read as frame headers: the
// audio ends where they begin, and the decoder is shown nothing after that. Only tags that a chain of
// frames of the same stream follows (a second file joined to the first) are stepped over, and left out.
#include "decode/AudioFileProbe.h"

#include <cmath>
#include <cstring>

namespace AudioFileProbe
{
namespace
{
// Frames in a row of one stream that the stream's first frame must start (fewer where the audio ends
// sooner): two chance headers in a row turn up in megabytes of other data, four do not.
constexpr int kChainFrames = 4;

// Between two frames, damage is stepped over this far.
constexpr int kResyncBytes = 32768;

// The largest free-format frame the decoder takes, header included.
constexpr int kMaxFreeFormatBytes = 3456 + 4;

// A free-format header is sized by a search for the next one: a file full of chance headers gets no more
// of those searches than this (a few milliseconds), and real free-format audio needs one.
constexpr int kMaxFreeFormatSearches = 4096;

// The most samples a decoder takes off a stream's ends: the encoder's delay and padding that a LAME tag
// records (12 bits each), and the decoder's own delay.
constexpr int kMostSamplesTrimmed = 4095 + 4095 + 529;

// Files hold no more tags one after another than this, at either end.
constexpr int kMaxTags = 16;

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
    int channels = 0;
    bool freeFormat = false; // no bit rate of its own: its frames' size is the stream's
    int bytes = 0;     // whole frame, header included (0: not known)
    int samples = 0;   // per channel

    // Another rate or channel count is another stream, where the decoder's output ends too.
    bool sameStreamAs (const FrameHeader& o) const
    {
        return version == o.version && layer == o.layer && sampleRate == o.sampleRate && channels == o.channels
            && freeFormat == o.freeFormat;
    }
};

// What a Layer III frame holds between its header (and checksum) and its main data.
int sideInformationBytes (const juce::uint8* p, int version)
{
    const bool mono = (p[3] >> 6) == 3;
    return version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// A frame header at p (four bytes), or a header with no version when these are none. A free-format
// frame's size is freeBytes (without its padding) where the stream's is known, else 0.
FrameHeader parseHeader (const juce::uint8* p, int freeBytes)
{
    FrameHeader h;
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return h;

    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;

    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
        return h;

    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.sampleRate = kSampleRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    h.freeFormat = bitrateIndex == 0;
    const int paddingBytes = padding * (h.layer == 1 ? 4 : 1);
    h.samples = h.layer == 1 ? 384 : h.layer == 3 && h.version != 1 ? 576 : 1152;

    if (h.freeFormat)
    {
        // A frame holds its header, checksum and what comes before any sample: Layer III's side information,
        // the bit allocation of Layer I (for one channel) or of Layer II (in its smallest table). Every bit
        // rate gives frames larger than that; a free-format size below it is the distance between chance
        // headers (a run of them packed together).
        const int checksum = (p[1] & 1) == 0 ? 2 : 0;
        const int beforeSamples = h.layer == 3 ? sideInformationBytes (p, h.version) : h.layer == 1 ? 16 : 4;
        h.bytes = freeBytes >= 4 + checksum + beforeSamples ? freeBytes + paddingBytes : 0;
    }
    else if (const int bitrate = kKbps[h.version == 1 ? 0 : 1][h.layer - 1][bitrateIndex] * 1000; h.layer == 1)
        h.bytes = 12 * bitrate / h.sampleRate * 4 + paddingBytes;
    else
        h.bytes = (h.layer == 3 && h.version != 1 ? 72 : 144) * bitrate / h.sampleRate + paddingBytes;
    return h;
}

// A stretch of the file in memory, from byte `base` on. Positions in it are counted from its start.
struct Bytes
{
    juce::MemoryBlock block;
    juce::int64 base = 0;
    bool toAudioEnd = false; // it runs to the end of the audio: no frame goes on past it

    const juce::uint8* data() const { return static_cast<const juce::uint8*> (block.getData()); }
    juce::int64 size() const { return (juce::int64) block.getSize(); }
};

// Up to `wanted` bytes of the audio from `from` on (the audio ends at `audioEnd`).
Bytes readBytes (juce::InputStream& in, juce::int64 from, juce::int64 audioEnd, juce::int64 wanted)
{
    Bytes b;
    b.base = from;
    if (const auto n = std::min (audioEnd - from, wanted); n > 0 && in.setPosition (from))
        in.readIntoMemoryBlock (b.block, (ssize_t) n);
    b.toAudioEnd = b.size() < wanted || from + b.size() >= audioEnd; // a read cut short ends the audio too
    return b;
}

// An ID3v2 tag's header (mark "ID3") or footer ("3DI"): the mark, a revision byte that is not 0xff and a
// size in seven-bit digits. Ten bytes.
bool isId3v2Mark (const juce::uint8* d, const char* mark)
{
    return std::memcmp (d, mark, 3) == 0 && d[4] != 0xff && ((d[6] | d[7] | d[8] | d[9]) & 0x80) == 0;
}

juce::int64 sevenBitDigits (const juce::uint8* d)
{
    return (juce::int64) d[0] << 21 | (juce::int64) d[1] << 14 | (juce::int64) d[2] << 7 | (juce::int64) d[3];
}

// After the ID3v2 tags that start at `start`, one after another (a second one often carries the pictures).
// Their contents are never read.
juce::int64 afterId3v2Tags (juce::InputStream& in, juce::int64 start)
{
    juce::uint8 d[10];
    for (int tags = 0; tags < kMaxTags && in.setPosition (start) && in.read (d, 10) == 10 && isId3v2Mark (d, "ID3"); ++tags)
        start += 10 + sevenBitDigits (d + 6) + ((d[5] & 0x10) != 0 ? 10 : 0);
    return start;
}

// The value of n decimal digits, or -1 where one is no digit.
juce::int64 decimalDigits (const char* d, int n)
{
    juce::int64 value = 0;
    for (int i = 0; i < n; ++i)
    {
        if (! juce::CharacterFunctions::isDigit (d[i]))
            return -1;
        value = value * 10 + (d[i] - '0');
    }
    return value;
}

// After the Lyrics3 tag that starts at `start` (with "LYRICSBEGIN"); `start` where its end is not found.
juce::int64 afterLyrics3 (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    // Version 2: fields of a three-letter id, a five-digit size and their text, then the six-digit size of
    // all that and its end mark. Real tags hold a few fields.
    constexpr int kMaxFields = 16;
    char d[15];
    auto pos = start + 11;
    for (int field = 0; field < kMaxFields && pos + 15 <= end && in.setPosition (pos) && in.read (d, 15) == 15; ++field)
    {
        if (std::memcmp (d + 6, "LYRICS200", 9) == 0)
            return decimalDigits (d, 6) == pos - start ? pos + 15 : start;
        const auto size = decimalDigits (d + 3, 5);
        if (size < 0)
            break;
        pos += 8 + size;
    }

    // Version 1: up to 5100 bytes of lyrics between its marks.
    juce::MemoryBlock text;
    if (in.setPosition (start))
        in.readIntoMemoryBlock (text, (ssize_t) std::min<juce::int64> (end - start, 11 + 5100 + 9));
    const auto* t = static_cast<const char*> (text.getData());
    for (juce::int64 i = 11; i + 9 <= (juce::int64) text.getSize(); ++i)
        if (std::memcmp (t + i, "LYRICSEND", 9) == 0)
            return start + i + 9;
    return start;
}

// After the tags that start at `start`, one after another, as writers leave them between a file and one
// joined after it (`end` is the end of the audio): ID3v2, ID3v1 and its extension, APEv2 with a header,
// Lyrics3; `start` where none starts there. Only their headers and a Lyrics3 tag's marks are read.
juce::int64 afterTags (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    for (int tags = 0; tags < kMaxTags; ++tags)
    {
        juce::uint8 d[32] = {};
        const auto got = in.setPosition (start) ? in.read (d, 32) : 0;
        const auto is = [&d, got] (const char* id) { return got >= (int) std::strlen (id) && std::memcmp (d, id, std::strlen (id)) == 0; };
        auto next = start;
        if (got >= 10 && isId3v2Mark (d, "ID3"))
            next = start + 10 + sevenBitDigits (d + 6) + ((d[5] & 0x10) != 0 ? 10 : 0);
        else if (is ("TAG+"))
            next = start + 227; // the extended tag, which the plain one follows
        else if (is ("TAG"))
            next = start + 128;
        else if (got == 32 && is ("APETAGEX") && (juce::ByteOrder::littleEndianInt (d + 20) & 0x20000000u) != 0)
            next = start + 32 + (juce::int64) juce::ByteOrder::littleEndianInt (d + 12); // a header; the size counts what follows it
        else if (is ("LYRICSBEGIN"))
            next = afterLyrics3 (in, start, end);
        if (next == start)
            break;
        start = next;
    }
    return start;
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

    // A file made of nothing but small tags is not walked tag by tag.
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

FrameHeader headerAt (const Bytes& b, juce::int64 pos, int freeBytes)
{
    return pos >= 0 && pos + 4 <= b.size() ? parseHeader (b.data() + pos, freeBytes) : FrameHeader();
}

// A free-format stream's frame size without padding: how far the frame at pos lies from the next header
// of its stream. 0 when none follows within the largest size.
int freeFormatBytes (const Bytes& b, juce::int64 pos)
{
    const auto* p = b.data() + pos;
    const auto end = std::min (b.size() - 4, pos + kMaxFreeFormatBytes);
    for (auto next = pos + 4; next <= end; ++next)
    {
        const auto* q = b.data() + next;
        // The same sync, version, layer and protection, rate and channel mode; bit rate index 0.
        if (q[0] == 0xff && q[1] == p[1] && (q[2] & 0xfc) == (p[2] & 0xfc) && (q[3] & 0xc0) == (p[3] & 0xc0))
            return (int) (next - pos) - ((p[2] >> 1) & 1) * (parseHeader (p, 0).layer == 1 ? 4 : 1);
    }
    return 0;
}

// A frame whose whole body is in the data and that is followed by another frame of the same stream, by the
// end of the audio or by a tag: not a chance pattern in other data.
bool isFrameAt (const Bytes& b, juce::int64 pos, const FrameHeader& stream, int freeBytes)
{
    const auto h = headerAt (b, pos, freeBytes);
    if (h.bytes < 4 || ! h.sameStreamAs (stream) || pos + h.bytes > b.size())
        return false;

    const auto next = pos + h.bytes;
    if (next + 4 > b.size())
        return b.toAudioEnd;

    const auto following = headerAt (b, next, freeBytes);
    return (following.bytes >= 4 && following.sameStreamAs (h)) || startsTrailingTag (b, next);
}

// The stream whose frames start at pos: its first header, and its frames' size where they are free-format.
struct Stream
{
    FrameHeader first;
    int freeBytes = 0;

    bool sameAs (const Stream& o) const { return first.sameStreamAs (o.first) && freeBytes == o.freeBytes; }
};

// A header of the stream whose frame the audio's end cuts short: what a file cut in its last frame ends with.
bool isCutFrameAt (const Bytes& b, juce::int64 pos, const FrameHeader& stream, int freeBytes)
{
    const auto h = headerAt (b, pos, freeBytes);
    return b.toAudioEnd && h.bytes >= 4 && h.sameStreamAs (stream) && pos + h.bytes > b.size();
}

// The stream that a chain of kChainFrames frames starts at pos, if one does (first.version is 0 if not). A
// chain that the end of the audio cuts short is one too: a file cut in its first few frames.
// A free-format header there takes one of the searches left.
Stream streamAt (const Bytes& b, juce::int64 pos, int& freeFormatSearches)
{
    const auto first = headerAt (b, pos, 0);
    const int freeBytes = first.freeFormat && freeFormatSearches-- > 0 ? freeFormatBytes (b, pos) : 0;
    if (first.version == 0 || (first.freeFormat && freeBytes == 0))
        return {};

    for (int frame = 0; frame < kChainFrames; ++frame)
    {
        if (! isFrameAt (b, pos, first, freeBytes))
            return frame > 0 && isCutFrameAt (b, pos, first, freeBytes) ? Stream { first, freeBytes } : Stream {};
        pos += headerAt (b, pos, freeBytes).bytes;
        if (pos + 4 > b.size() || startsTrailingTag (b, pos))
            break;
    }
    return { first, freeBytes };
}

// The frame count that a Xing or Info tag in the stream's first frame (at pos) states, and where it is
// stored; `at` is -1 when the frame holds no such count. Encoders write the tag in a Layer III frame right
// after the header and the side information: where the frame has a checksum, LAME does not count its two
// bytes, and libmpg123 reads the tag where LAME writes it.
Layout::StatedCount statedFrameCount (const Bytes& b, juce::int64 pos, const FrameHeader& h)
{
    if (h.layer != 3)
        return {};
    const auto tag = pos + 4 + sideInformationBytes (b.data() + pos, h.version);
    if (tag + 12 > pos + h.bytes || tag + 12 > b.size())
        return {};

    const auto* t = b.data() + tag;
    if ((std::memcmp (t, "Xing", 4) != 0 && std::memcmp (t, "Info", 4) != 0) || (juce::ByteOrder::bigEndianInt (t + 4) & 1) == 0)
        return {};
    return { (juce::int64) juce::ByteOrder::bigEndianInt (t + 8), b.base + tag + 8 };
}

// Whether a chain of frames of a stream other than `stream` starts at pos: a file joined in another format,
// not a chance header in damage.
bool startsOtherStream (const Bytes& b, juce::int64 pos, const Stream& stream, int& freeFormatSearches)
{
    const auto h = headerAt (b, pos, 0);
    return h.version != 0 && ! h.sameStreamAs (stream.first) && streamAt (b, pos, freeFormatSearches).first.version != 0;
}
} // namespace

Layout probeMp3 (juce::InputStream& in, double maxSeconds)
{
    // The first frame is looked for this far after the ID3v2 tags: enough for any real file's gap or
    // padding, however large its tags. Once found, its frames are followed as far as the audio goes.
    constexpr juce::int64 kSearchBytes = 8 << 20;
    // Read beyond any position judged: enough to follow a chain of frames from it, or to step over damage.
    constexpr juce::int64 kLookaheadBytes = 64 << 10;
    // The frames are followed through the rest of the audio in pieces of this size.
    constexpr juce::int64 kFollowBytes = 1 << 20;

    const auto start = afterId3v2Tags (in, 0);
    auto audioEnd = std::max (start, startOfTrailingTags (in, start, in.getTotalLength()));
    // The tags themselves (cover art can be many megabytes) are never read.
    auto b = readBytes (in, start, audioEnd, kSearchBytes + kLookaheadBytes);

    Layout l;
    juce::int64 pos = 0;
    Stream stream;
    int freeFormatSearches = kMaxFreeFormatSearches;
    while (pos < kSearchBytes && pos + 4 <= b.size() && (stream = streamAt (b, pos, freeFormatSearches)).first.version == 0)
        ++pos;
    if (stream.first.version == 0)
    {
        l.error = Text::noAudio;
        return l;
    }
    l.readerStart = start + pos;
    l.statedCount = statedFrameCount (b, pos, headerAt (b, pos, stream.freeBytes));

    // Follow the frames, stepping over damage, to the end of the audio or a tag where they stop (nothing in
    // it is audio), or until they hold more than the decoder keeps: maxSeconds, what comes off the ends, and
    // an Info frame, which holds no audio. Their count bounds what the decoder may deliver.
    const auto samplesWanted = maxSeconds * stream.first.sampleRate + kMostSamplesTrimmed;
    const auto framesWanted = (juce::int64) std::ceil (samplesWanted / stream.first.samples) + 1;
    juce::int64 frames = 0;
    auto lastFrameEnd = l.readerStart;
    bool damageEnds = false;
    while (frames < framesWanted)
    {
        if (! b.toAudioEnd && pos + kLookaheadBytes > b.size())
        {
            b = readBytes (in, b.base + pos, audioEnd, kFollowBytes + kLookaheadBytes);
            pos = 0;
        }
        if (pos + 4 > b.size())
            break;
        if (isFrameAt (b, pos, stream.first, stream.freeBytes))
        {
            ++frames;
            pos += headerAt (b, pos, stream.freeBytes).bytes;
            lastFrameEnd = b.base + pos;
            continue;
        }
        if (startsTrailingTag (b, pos))
        {
            // The tags between this file and one joined after it in the same format (what `cat` of two tagged
            // files gives) are stepped over: the joined file's frames are read on, as other decoders read them.
            const auto tagStart = b.base + pos;
            const auto next = afterTags (in, tagStart, audioEnd);
            Bytes moved;
            const bool reread = next < audioEnd && next + kLookaheadBytes > b.base + b.size() && ! b.toAudioEnd;
            if (reread)
                moved = readBytes (in, next, audioEnd, kFollowBytes + kLookaheadBytes);
            auto& after = reread ? moved : b;
            if (next == tagStart || next >= audioEnd || ! streamAt (after, next - after.base, freeFormatSearches).sameAs (stream))
            {
                audioEnd = tagStart;
                break;
            }
            if (reread)
                b = std::move (moved);
            pos = next - b.base;
            l.leftOut.push_back ({ tagStart, next });
            continue;
        }
        // The last frame before another stream or before damage is decoded all the same.
        const auto frameStart = b.base + pos;
        bool damagedFrame = false;
        if (const auto h = headerAt (b, pos, stream.freeBytes); h.bytes >= 4 && h.sameStreamAs (stream.first) && pos + h.bytes <= b.size())
        {
            ++frames;
            lastFrameEnd = frameStart + h.bytes;
            damagedFrame = true;
        }
        // Damage is stepped over to the next frame of the stream. A chain of frames of another stream ends the
        // audio; a chance header in the damage does not.
        const auto resyncEnd = std::min (b.size() - 3, pos + kResyncBytes);
        bool otherStream = false;
        while (++pos < resyncEnd && ! isFrameAt (b, pos, stream.first, stream.freeBytes))
            if ((otherStream = startsOtherStream (b, pos, stream, freeFormatSearches)))
                break;
        if (otherStream || pos >= resyncEnd)
        {
            damageEnds = true;
            break;
        }
        // A frame that starts inside the damaged one (bytes cut out of it) leaves that one short: it is not
        // decoded.
        if (damagedFrame && b.base + pos < lastFrameEnd)
        {
            --frames;
            lastFrameEnd = frameStart;
        }
        l.leftOut.push_back ({ lastFrameEnd, b.base + pos });
    }

    // The decoder reads on past damage and past the last frame: it is shown neither the tags nor damage in
    // which the frames stop, which libmpg123 would search for frames a byte at a time, nor what was stepped
    // over between frames.
    const auto viewEnd = damageEnds ? lastFrameEnd : audioEnd;
    if (viewEnd < in.getTotalLength())
        l.readerBytes = viewEnd;
    l.frames = frames * stream.first.samples;
    l.mpegFramesFollowed = frames;
    return l;
}

} // namespace AudioFileProbe
