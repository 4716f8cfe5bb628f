// Chunk walks over WAV (RIFF, RF64) and AIFF files, up to their format and sound data chunks. The
// framework's reader is later shown a header written from what the walk found and the sample bytes, never
// the file's own chunks: so every other chunk is only stepped over, whatever it holds.
//
// A run of millions of tiny chunks (or of zeros, which read as empty chunks) before the audio would hold
// the walk for seconds: the headers are read through a buffer, and a file with more chunks before its
// audio than any real file has is refused.
#include "decode/AudioFileProbe.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace AudioFileProbe
{
namespace
{
constexpr juce::uint32 tag (const char (&s)[5])
{
    return (juce::uint32) (juce::uint8) s[0] | ((juce::uint32) (juce::uint8) s[1] << 8)
         | ((juce::uint32) (juce::uint8) s[2] << 16) | ((juce::uint32) (juce::uint8) s[3] << 24);
}

juce::uint32 readTag (juce::InputStream& in) { return (juce::uint32) in.readInt(); }

// The chunk headers are read through a buffer: a seek and a read of 8 bytes per chunk cost microseconds
// each on a file, which a run of millions of chunks turns into seconds.
constexpr int kWalkBufferBytes = 1 << 16;

ChunkWalk refuse (const juce::String& text)
{
    ChunkWalk w;
    w.error = text;
    return w;
}

// The chunks of a RIFF or FORM file from `pos` to the end of the file, each handed to `visit` with its id,
// its claimed length and where its body starts; `visit` says whether the walk goes on. Every chunk but the
// sound data must lie inside the file.
class ChunkWalker
{
public:
    ChunkWalker (juce::InputStream& stream, bool isBigEndian, juce::uint32 soundDataId)
        : in (stream), bigEndian (isBigEndian), soundId (soundDataId), fileSize (stream.getTotalLength()) {}

    template <typename Visit>
    juce::String walk (juce::int64 pos, Visit&& visit)
    {
        int chunks = 0;

        while (pos + 8 <= fileSize)
        {
            if (++chunks > kMaxChunks)
                return Text::damaged;

            const auto [id, length] = headerAt (pos);
            const auto body = pos + 8;

            if (! visit (id, length, body))
                return {};
            if (id != soundId && body + length > fileSize)
                return Text::chunkPastEnd;

            // Some writers leave out the pad byte after an odd-sized chunk: the next chunk then starts
            // where the pad byte should be (which, written, is a zero, and so starts no chunk).
            auto next = body + length + (length & 1);
            if ((length & 1) != 0 && isChunkAt (next - 1))
                --next;
            pos = next;
        }
        return {};
    }

private:
    std::pair<juce::uint32, juce::int64> headerAt (juce::int64 pos)
    {
        in.setPosition (pos);
        const auto id = readTag (in);
        return { id, (juce::int64) (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt()) };
    }

    // A chunk header at pos: four printable characters, the first no blank (what every id writers use looks
    // like), and a size that fits the file (the sound data's may run past its end).
    bool isChunkAt (juce::int64 pos)
    {
        if (pos + 8 > fileSize)
            return false;
        const auto [id, length] = headerAt (pos);
        for (int i = 0; i < 4; ++i)
        {
            const auto c = (id >> (8 * i)) & 0xff;
            if (c < 0x20 || c > 0x7e || (i == 0 && c == ' '))
                return false;
        }
        return id == soundId || pos + 8 + length <= fileSize;
    }

    juce::InputStream& in;
    const bool bigEndian;
    const juce::uint32 soundId;
    const juce::int64 fileSize;
};

// An 80-bit IEEE extended value (AIFF's sample rate); 0 for a negative one or one out of any rate's range.
double extendedToDouble (const std::array<juce::uint8, 10>& b)
{
    if ((b[0] & 0x80) != 0)
        return 0.0;
    const int exponent = ((b[0] & 0x7f) << 8 | b[1]) - 16383;
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | b[(size_t) i];
    if (mantissa == 0 || exponent < -64 || exponent > 64)
        return 0.0;
    return std::ldexp ((double) mantissa, exponent - 63);
}

//==============================================================================
PcmFormat readWavFormat (juce::InputStream& in, juce::int64 length)
{
    PcmFormat f;
    const int formatTag = (juce::uint16) in.readShort();
    f.channels = (juce::uint16) in.readShort();
    f.wavRate = (juce::uint32) in.readInt();
    f.sampleRate = (double) f.wavRate;
    in.skipNextBytes (4); // byte rate
    f.blockAlign = (juce::uint16) in.readShort();
    f.bits = (juce::uint16) in.readShort();

    int realTag = formatTag;
    if (formatTag == 0xfffe) // WAVE_FORMAT_EXTENSIBLE: the sub-format's first field is the real tag
    {
        realTag = 0;
        if (length >= 40)
        {
            // Extension size, valid bits (the container's bits, which the block align matches, are what
            // the samples are read by, so 24 valid bits in 32 read correctly), channel mask.
            in.skipNextBytes (8);
            realTag = (int) ((juce::uint32) in.readInt() & 0xffff);
        }
    }
    f.encoding = realTag == 1 ? SampleEncoding::pcm : realTag == 3 ? SampleEncoding::ieeeFloat : SampleEncoding::other;
    return f;
}

PcmFormat readAiffFormat (juce::InputStream& in, juce::int64 length, bool aifc)
{
    PcmFormat f;
    f.channels = (juce::uint16) in.readShortBigEndian();
    f.frames = (juce::int64) (juce::uint32) in.readIntBigEndian();
    f.bits = (juce::uint16) in.readShortBigEndian();
    in.read (f.aiffRate.data(), (int) f.aiffRate.size());
    f.sampleRate = extendedToDouble (f.aiffRate);
    f.littleEndian = false;
    f.encoding = SampleEncoding::pcm;

    // Only AIFF-C names its encoding; plain AIFF is big-endian integers whatever follows in the chunk.
    if (aifc && length >= 22)
    {
        const auto compression = readTag (in);
        if (compression == tag ("sowt"))
            f.littleEndian = true;
        else if (compression == tag ("fl32") || compression == tag ("FL32") || compression == tag ("fl64") || compression == tag ("FL64"))
            f.encoding = SampleEncoding::ieeeFloat;
        else if (compression == tag ("raw "))
            f.encoding = SampleEncoding::unsignedPcm;
        else if (compression != tag ("NONE") && compression != tag ("twos"))
            f.encoding = SampleEncoding::other;
    }
    return f;
}
} // namespace

//==============================================================================
ChunkWalk walkWav (juce::InputStream& source)
{
    source.setPosition (0);
    juce::BufferedInputStream in (source, kWalkBufferBytes);
    const auto fileSize = in.getTotalLength();

    const auto magic = readTag (in);
    const bool rf64 = magic == tag ("RF64");
    in.readInt(); // the RIFF size: the walk goes to the end of the file

    if ((magic != tag ("RIFF") && ! rf64) || readTag (in) != tag ("WAVE"))
        return refuse (Text::damaged);

    juce::int64 rf64DataSize = 0;
    juce::int64 pos = 12;

    if (rf64)
    {
        const auto id = readTag (in);
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        if (id != tag ("ds64") || length < 28)
            return refuse (Text::damaged);
        if (pos + 8 + length > fileSize)
            return refuse (Text::chunkPastEnd);
        in.readInt64(); // RIFF size
        rf64DataSize = in.readInt64();
        if (rf64DataSize > ((juce::int64) 1 << 62)) // no file is that large
            return refuse (Text::damaged);
        pos += 8 + length + (length & 1);
    }

    ChunkWalk walk;
    bool damaged = false;

    walk.error = ChunkWalker (in, false, tag ("data")).walk (pos, [&] (juce::uint32 id, juce::int64 length, juce::int64 body)
    {
        if (id == tag ("data"))
        {
            if (walk.audioStart < 0)
            {
                walk.audioStart = body;
                walk.audioBytes = rf64 && rf64DataSize > 0 ? rf64DataSize : length;
            }
        }
        else if (id == tag ("fmt ") && body + length <= fileSize)
        {
            const auto format = readWavFormat (in, length);
            // Too short to hold a format, or a second one that says otherwise: which is the audio's?
            damaged = length < 16 || (walk.formatFound && format != walk.format);
            if (damaged)
                return false;
            walk.format = format;
            walk.formatFound = true;
        }
        return ! (walk.formatFound && walk.audioStart >= 0);
    });

    if (damaged)
        return refuse (Text::damaged);
    return walk;
}

ChunkWalk walkAiff (juce::InputStream& source)
{
    source.setPosition (0);
    juce::BufferedInputStream in (source, kWalkBufferBytes);
    const auto fileSize = in.getTotalLength();

    if (readTag (in) != tag ("FORM"))
        return refuse (Text::damaged);
    in.readIntBigEndian(); // the FORM size: the walk goes to the end of the file
    const auto type = readTag (in);
    if (type != tag ("AIFF") && type != tag ("AIFC"))
        return refuse (Text::damaged);

    ChunkWalk walk;
    bool damaged = false;

    walk.error = ChunkWalker (in, true, tag ("SSND")).walk (12, [&] (juce::uint32 id, juce::int64 length, juce::int64 body)
    {
        if (id == tag ("SSND"))
        {
            if (walk.audioStart < 0 && length >= 8)
            {
                const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
                walk.audioStart = body + 8 + offset;
                walk.audioBytes = std::max<juce::int64> (0, length - 8 - offset);
            }
        }
        else if (id == tag ("COMM") && body + length <= fileSize)
        {
            const auto format = readAiffFormat (in, length, type == tag ("AIFC"));
            damaged = length < 18 || (walk.formatFound && format != walk.format);
            if (damaged)
                return false;
            walk.format = format;
            walk.formatFound = true;
        }
        return ! (walk.formatFound && walk.audioStart >= 0);
    });

    if (damaged)
        return refuse (Text::damaged);
    return walk;
}

} // namespace AudioFileProbe
