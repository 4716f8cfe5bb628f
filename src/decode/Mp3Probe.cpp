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
// Damage between frames is stepped over to the next chain of frames of the stream, as far as libmpg123
// would step over it; where none follows, or where a chain of frames of another format begins (a file
// joined in another rate or channel count), the stream ends, and the decoder is not shown the rest. Damage
// holds patterns that libmpg123 takes for headers of other formats, and copies of the stream's own headers:
// the decoder is shown the frames alone, the damage between them left out, and copies of headers are no
// frames. A Layer III frame takes its main data partly from the frames before it (its bit reservoir): the
// last frame before the damage, whose tail it took, and each frame whose reservoir reaches back into the
// damage or past it are decoded as silence of their length, never from the bytes the decoder holds there.
//
// Tags that writers append after the audio (APEv2, ID3v1, Lyrics3, an ID3v2 tag at the end) are no part
// of the stream, and their binary items (cover pictures) hold patterns that read as frame headers: the
// audio ends where they begin, and the decoder is shown nothing after that. Only tags that a chain of
// frames of the same stream follows (a second file joined to the first), stray bytes after them included,
// are stepped over, and left out. Mp3Tags walks the tags.
#include "decode/AudioFileProbe.h"
#include "decode/Mp3Tags.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

// Before the first stretch left out, the decoder keeps count of the bit reservoir itself.
constexpr juce::int64 kReservoirUncounted = std::numeric_limits<juce::int64>::max() / 2;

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

FrameHeader headerAt (const Bytes& b, juce::int64 pos, int freeBytes)
{
    return pos >= 0 && pos + 4 <= b.size() ? parseHeader (b.data() + pos, freeBytes) : FrameHeader();
}

bool startsTagAt (const Bytes& b, juce::int64 pos)
{
    return Mp3Tags::startsTag (b.data() + pos, b.size() - pos);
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

// Whether a Layer III frame with a checksum (header at p) has the one its side information gives.
bool checksumMatches (const juce::uint8* p, int version)
{
    return mpegChecksum (p, p + 6, sideInformationBytes (p, version)) == (juce::uint16) (p[4] << 8 | p[5]);
}

// A header whose next four bytes are another header of its stream is a copy of headers, as damage holds
// them one after another, not a frame: a real frame's side information does not start with one (encoders
// leave its private bits clear), nor does a checksum that matches it.
bool isHeaderCopy (const Bytes& b, juce::int64 pos, const FrameHeader& h)
{
    const auto* p = b.data() + pos;
    const bool checked = (p[1] & 1) == 0 && h.layer == 3 && pos + 6 + sideInformationBytes (p, h.version) <= b.size();
    return headerAt (b, pos + 4, 0).sameStreamAs (h) && ! (checked && checksumMatches (p, h.version));
}

// A frame whose whole body is in the data and that is followed by another frame of the same stream, by the
// end of the audio or by a tag: not a chance pattern in other data.
bool isFrameAt (const Bytes& b, juce::int64 pos, const FrameHeader& stream, int freeBytes)
{
    const auto h = headerAt (b, pos, freeBytes);
    if (h.bytes < 4 || ! h.sameStreamAs (stream) || pos + h.bytes > b.size() || isHeaderCopy (b, pos, h))
        return false;

    const auto next = pos + h.bytes;
    if (next + 4 > b.size())
        return b.toAudioEnd;

    const auto following = headerAt (b, next, freeBytes);
    return (following.bytes >= 4 && following.sameStreamAs (h) && ! isHeaderCopy (b, next, following)) || startsTagAt (b, next);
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

// Whether kChainFrames frames of the stream start at pos, one after another. A chain that the end of the
// audio cuts short is one too: a file cut in its first few frames.
bool startsChain (const Bytes& b, juce::int64 pos, const FrameHeader& stream, int freeBytes)
{
    for (int frame = 0; frame < kChainFrames; ++frame)
    {
        if (! isFrameAt (b, pos, stream, freeBytes))
            return frame > 0 && isCutFrameAt (b, pos, stream, freeBytes);
        pos += headerAt (b, pos, freeBytes).bytes;
        if (pos + 4 > b.size() || startsTagAt (b, pos))
            break;
    }
    return true;
}

// The stream that a chain of frames starts at pos, if one does (first.version is 0 if not). A free-format
// header there takes one of the searches left.
Stream streamAt (const Bytes& b, juce::int64 pos, int& freeFormatSearches)
{
    const auto first = headerAt (b, pos, 0);
    const int freeBytes = first.freeFormat && freeFormatSearches-- > 0 ? freeFormatBytes (b, pos) : 0;
    if (first.version == 0 || (first.freeFormat && freeBytes == 0) || ! startsChain (b, pos, first, freeBytes))
        return {};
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

// Where the next chain of frames of the stream starts, from `from` on and within kResyncBytes of it: -1 where
// none does, or where a chain of frames of another stream comes first.
juce::int64 nextChainAt (const Bytes& b, juce::int64 from, const Stream& stream, int& freeFormatSearches)
{
    const auto end = std::min (b.size() - 3, from + kResyncBytes);
    for (auto pos = from; pos < end; ++pos)
    {
        // The last of a run of header copies is no frame either.
        if (startsChain (b, pos, stream.first, stream.freeBytes) && ! headerAt (b, pos - 4, 0).sameStreamAs (stream.first))
            return pos;
        if (startsOtherStream (b, pos, stream, freeFormatSearches))
            return -1;
    }
    return -1;
}

// A Layer III frame's checksum and side information: what the decoder is shown zeroed where the frame is to
// decode as silence.
ByteRange sideInformation (const Bytes& b, juce::int64 pos, const FrameHeader& h)
{
    const auto from = b.base + pos + 4;
    return { from, from + ((b.data()[pos + 1] & 1) == 0 ? 2 : 0) + sideInformationBytes (b.data() + pos, h.version) };
}

// How far before its own main data a Layer III frame's starts (main_data_begin): into the main data of the
// frames before it, its bit reservoir.
int mainDataBegin (const Bytes& b, juce::int64 pos, const FrameHeader& h)
{
    const auto* s = b.data() + pos + 4 + ((b.data()[pos + 1] & 1) == 0 ? 2 : 0);
    return h.version == 1 ? (s[0] << 1) | (s[1] >> 7) : s[0];
}
} // namespace

juce::uint16 mpegChecksum (const juce::uint8* header, const juce::uint8* sideInformation, int bytes)
{
    unsigned crc = 0xffff;
    const auto add = [&crc] (juce::uint8 byte)
    {
        for (int bit = 7; bit >= 0; --bit)
        {
            const bool carry = ((crc >> 15) & 1) != (unsigned) ((byte >> bit) & 1);
            crc = ((crc << 1) & 0xffff) ^ (carry ? 0x8005u : 0u);
        }
    };
    add (header[2]);
    add (header[3]);
    for (int i = 0; i < bytes; ++i)
        add (sideInformation[i]);
    return (juce::uint16) crc;
}

Layout probeMp3 (juce::InputStream& in, double maxSeconds)
{
    // The first frame is looked for this far after the ID3v2 tags: enough for any real file's gap or
    // padding, however large its tags. Once found, its frames are followed as far as the audio goes.
    constexpr juce::int64 kSearchBytes = 8 << 20;
    // Read beyond any position judged: enough to follow a chain of frames from it, or to step over damage.
    constexpr juce::int64 kLookaheadBytes = 64 << 10;
    // The frames are followed through the rest of the audio in pieces of this size.
    constexpr juce::int64 kFollowBytes = 1 << 20;

    const auto start = Mp3Tags::afterId3v2Tags (in, 0, in.getTotalLength());
    auto audioEnd = std::max (start, Mp3Tags::startOfTrailingTags (in, start, in.getTotalLength()));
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
    // The main data of the frames since the last stretch left out: all that the next Layer III frame may be
    // decoded from. One whose main data begins before it would be decoded from other bytes than its own
    // (the frames before the stretch); it decodes as silence of its length instead, and its own main data
    // still serves the frames after it.
    auto reservoir = kReservoirUncounted;
    const auto follow = [&] (const FrameHeader& h)
    {
        if (h.layer == 3)
        {
            const auto side = sideInformation (b, pos, h);
            if (mainDataBegin (b, pos, h) > reservoir)
                l.silenced.push_back (side);
            reservoir = std::min (kReservoirUncounted, reservoir + h.bytes - 4 - (side.end - side.start));
        }
        ++frames;
        pos += h.bytes;
        lastFrameEnd = b.base + pos;
    };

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
            follow (headerAt (b, pos, stream.freeBytes));
            continue;
        }
        if (isCutFrameAt (b, pos, stream.first, stream.freeBytes))
        {
            // A file cut off in a frame: the frame is not decoded.
            l.cutShort = true;
            damageEnds = true;
            break;
        }

        // Tags where the frames stop, or damage, are stepped over to the next chain of frames of the stream:
        // between a file and one joined after it in the same format (what `cat` of two tagged files gives)
        // the joined file's frames are read on, as other decoders read them. Stray bytes after the tags, or
        // a tag whose size is wrong, are stepped over as damage. A chain of frames of another stream ends
        // the audio; a chance header in the damage does not.
        const auto here = b.base + pos;
        const bool atTag = startsTagAt (b, pos);
        auto from = atTag ? Mp3Tags::afterTags (in, here, audioEnd) : here;
        from += from == here ? 1 : 0;
        // The last frame before damage is followed all the same. Where the stream goes on after the damage,
        // the frame holds some of it, its own tail at least: it decodes as silence, and no frame after it is
        // decoded from its main data.
        bool damagedFrame = false;
        std::optional<ByteRange> damagedSide;
        if (const auto h = headerAt (b, pos, stream.freeBytes);
            ! atTag && h.bytes >= 4 && h.sameStreamAs (stream.first) && pos + h.bytes <= b.size() && ! isHeaderCopy (b, pos, h))
        {
            if (h.layer == 3)
                damagedSide = sideInformation (b, pos, h);
            follow (h);
            damagedFrame = true;
        }
        reservoir = 0;

        if (from + kLookaheadBytes > b.base + b.size() && ! b.toAudioEnd)
            b = readBytes (in, from, audioEnd, kFollowBytes + kLookaheadBytes);
        const auto next = nextChainAt (b, from - b.base, stream, freeFormatSearches);
        if (next < 0)
        {
            // Tags that no frame of the stream follows are the audio's end.
            if (atTag)
                audioEnd = here;
            else
                damageEnds = true;
            break;
        }
        pos = next;
        const bool silencedAlready = damagedSide && ! l.silenced.empty() && l.silenced.back().start == damagedSide->start;
        if (damagedFrame && b.base + pos < lastFrameEnd)
        {
            // A frame that starts inside the damaged one (bytes cut out of it) leaves that one short: it is
            // not decoded.
            --frames;
            if (silencedAlready)
                l.silenced.pop_back();
            lastFrameEnd = here;
        }
        else if (damagedSide && ! silencedAlready)
        {
            l.silenced.push_back (*damagedSide);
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
