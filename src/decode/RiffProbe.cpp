// Chunk walks over WAV (RIFF, RF64) and AIFF files. They visit the chunks the framework's readers visit,
// in the same order and with the same stopping rules, and refuse what would make those readers allocate
// a chunk's claimed size or read a layout they cannot convert. The sound data chunk alone may run past
// the end of the file: a recording cut short keeps the audio it holds, and nothing beyond it is read.
//
// The readers read every chunk header with reads of their own (and the AIFF reader asks for the file's
// size at each unknown one), so a run of millions of tiny chunks (or of zeros, which read as empty
// chunks) would hold the caller for seconds to minutes. The walks here read through a buffer, refuse a
// file with more chunks before its audio than any real file has, and show the reader the file only up
// to the end of its format and sound data chunks: what follows holds metadata nothing here uses.
#include "decode/AudioFileProbe.h"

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

Layout refuse (const juce::String& text)
{
    Layout l;
    l.error = text;
    return l;
}

bool fits (juce::int64 start, juce::int64 size, juce::int64 end) { return size >= 0 && start + size <= end; }

// The chunk headers are read through a buffer: a seek and a read of 8 bytes per chunk cost microseconds
// each on a file, which a run of millions of chunks turns into seconds.
constexpr int kWalkBufferBytes = 1 << 16;

// Where the reader's view of the file ends once the walk has found the format and the sound data (the end
// of whichever chunk came last, cut at the end of the file); the whole file when that is no shorter.
void showReaderUpTo (Layout& l, juce::int64 readerEnd, juce::int64 fileSize)
{
    if (l.error.isEmpty() && readerEnd >= 0 && readerEnd < fileSize)
        l.readerBytes = readerEnd;
}

// Whole-sample PCM the framework's readers convert; anything else they would leave silent.
juce::String sampleFormatProblem (bool isFloat, int bits)
{
    if (isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return {};
    return Text::unsupportedBits (bits);
}

// The audio a data chunk really holds: what it claims, cut at the end of the file, in whole frames.
Layout audioFrames (juce::int64 dataStart, juce::int64 claimedBytes, juce::int64 fileSize, int channels, int bits)
{
    const juce::int64 bytesPerFrame = (juce::int64) channels * bits / 8;
    const auto available = std::max<juce::int64> (0, std::min (claimedBytes, fileSize - dataStart));

    Layout l;
    l.frames = bytesPerFrame > 0 ? available / bytesPerFrame : 0;
    if (l.frames < 1)
        l.error = Text::noAudio;
    return l;
}

//==============================================================================
// Chunks that the WAV reader reads into memory at their claimed size.
bool wavChunkIsReadIntoMemory (juce::uint32 id)
{
    for (auto t : { tag ("bext"), tag ("smpl"), tag ("inst"), tag ("INST"), tag ("cue "), tag ("axml"),
                    tag ("iXML"), tag ("LIST"), tag ("Trkn") })
        if (id == t)
            return true;
    return false;
}

// The label and region chunks of a LIST/adtl chunk, each of which the reader reads as text.
bool adtlFits (juce::InputStream& in, juce::int64 listEnd)
{
    while (in.getPosition() < listEnd)
    {
        const auto id = readTag (in);
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto body = in.getPosition();
        const juce::int64 minimum = id == tag ("ltxt") ? 20 : (id == tag ("labl") || id == tag ("note")) ? 4 : 0;

        if (length < minimum || ! fits (body, length, listEnd))
            return false;

        in.setPosition (body + length + (length & 1));
    }
    return true;
}

//==============================================================================
// The entries of an AIFF MARK (markers) or COMT (comments) chunk, each of which the reader reads as many
// times as the chunk's count says, past the chunk's end if need be: they must all lie inside the chunk.
bool aiffEntriesFit (juce::InputStream& in, bool markers, juce::int64 chunkEnd)
{
    auto pos = in.getPosition();
    if (pos + 2 > chunkEnd)
        return false;

    const auto count = (int) (juce::uint16) in.readShortBigEndian();
    pos += 2;

    for (int i = 0; i < count; ++i)
    {
        // A marker: id (2), position (4), then a text with a length byte, padded to an even size. A
        // comment: time (4), marker id (2), text length (2), then the text, padded to an even size.
        const juce::int64 fixed = markers ? 7 : 8;
        if (pos + fixed > chunkEnd || ! in.setPosition (pos + fixed - (markers ? 1 : 2)))
            return false;

        const auto textBytes = markers ? (juce::int64) (juce::uint8) in.readByte()
                                       : (juce::int64) (juce::uint16) in.readShortBigEndian();
        const auto padding = markers ? ((textBytes & 1) == 0 ? 1 : 0) : (textBytes & 1);
        pos += fixed + textBytes + padding;

        if (pos > chunkEnd)
            return false;
    }
    return true;
}

struct WavFormat
{
    bool found = false;
    int tag = 0;
    int channels = 0;
    int bits = 0;
    int blockAlign = 0;
};

WavFormat readWavFormat (juce::InputStream& in, juce::int64 length)
{
    WavFormat f;
    f.found = true;
    f.tag = (juce::uint16) in.readShort();
    f.channels = (juce::uint16) in.readShort();
    in.skipNextBytes (8); // rate (the reader's own), byte rate
    f.blockAlign = (juce::uint16) in.readShort();
    f.bits = (juce::uint16) in.readShort();

    if (f.tag == 0xfffe) // WAVE_FORMAT_EXTENSIBLE: the sub-format's first field is the real tag
    {
        if (length < 40)
            f.tag = 0;
        else
        {
            // Extension size, valid bits (the reader reads the container's bits, which the block align
            // matches, and so decodes 24 valid bits in 32 correctly), channel mask.
            in.skipNextBytes (8);
            f.tag = (int) ((juce::uint32) in.readInt() & 0xffff);
        }
    }
    return f;
}
} // namespace

//==============================================================================
Layout probeWav (juce::InputStream& source)
{
    source.setPosition (0);
    juce::BufferedInputStream in (source, kWalkBufferBytes);
    const auto fileSize = in.getTotalLength();

    const auto magic = readTag (in);
    const bool rf64 = magic == tag ("RF64");
    auto riffSize = (juce::uint64) (juce::uint32) in.readInt();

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
        if (! fits (pos + 8, length, fileSize))
            return refuse (Text::chunkPastEnd);
        riffSize = (juce::uint64) in.readInt64();
        rf64DataSize = in.readInt64();
        // No file is that large, and the reader adds it to a position without a check.
        if (rf64DataSize > ((juce::int64) 1 << 62))
            return refuse (Text::damaged);
        pos += 8 + length + (length & 1);
    }

    // The reader walks to the end the RIFF header gives, or to the end of the file.
    const auto walkEnd = riffSize + 8 < (juce::uint64) fileSize ? (juce::int64) riffSize + 8 : fileSize;

    WavFormat format;
    juce::int64 dataStart = -1, dataBytes = 0;
    juce::int64 readerEnd = -1; // set once the format and the sound data are found
    int chunks = 0;

    while (pos + 8 <= walkEnd)
    {
        // Past the budget, a file still without its audio is damaged; one with it is read no further.
        if (++chunks > kMaxChunks)
        {
            if (readerEnd < 0)
                return refuse (Text::damaged);
            break;
        }

        in.setPosition (pos);
        const auto id = readTag (in);
        auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto body = pos + 8;
        const bool shownToReader = readerEnd < 0;

        if (id == tag ("data"))
        {
            if (rf64 && rf64DataSize > 0)
                length = rf64DataSize;
            if (shownToReader)
            {
                dataStart = body;
                dataBytes = length; // may run past the end: the audio is cut there
            }
        }
        else
        {
            if (! fits (body, length, fileSize))
                return refuse (Text::chunkPastEnd);
            if (wavChunkIsReadIntoMemory (id) && length > kMaxMetadataChunkBytes)
                return refuse (Text::chunkTooLarge);

            if (id == tag ("fmt "))
            {
                if (shownToReader)
                    format = readWavFormat (in, length);
            }
            else if (id == tag ("LIST") && length >= 4 && readTag (in) == tag ("adtl") && ! adtlFits (in, body + length))
                return refuse (Text::damaged);
            else if (length == 0 && ! wavChunkIsReadIntoMemory (id) && id != tag ("fmt ") && id != tag ("acid"))
                break; // the reader stops at an empty chunk it does not know
        }

        pos = body + length + (length & 1);

        if (shownToReader && format.found && dataStart >= 0)
            readerEnd = std::min (body + length, fileSize);
    }

    if (! format.found || format.channels < 1)
        return refuse (Text::damaged);
    if (format.tag != 1 && format.tag != 3)
        return refuse (Text::unsupportedEncoding);
    if (const auto problem = sampleFormatProblem (format.tag == 3, format.bits); problem.isNotEmpty())
        return refuse (problem);
    // The reader steps through the data by channels x bytes per sample and never looks at the block
    // align: a header whose block align says otherwise would be read as noise at the wrong length.
    if (format.blockAlign != format.channels * (format.bits / 8))
        return refuse (Text::damaged);
    if (dataStart < 0)
        return refuse (Text::noAudio);

    auto l = audioFrames (dataStart, dataBytes, fileSize, format.channels, format.bits);
    showReaderUpTo (l, readerEnd, fileSize);
    return l;
}

//==============================================================================
Layout probeAiff (juce::InputStream& source)
{
    source.setPosition (0);
    juce::BufferedInputStream in (source, kWalkBufferBytes);
    const auto fileSize = in.getTotalLength();

    if (readTag (in) != tag ("FORM"))
        return refuse (Text::damaged);

    const auto formSize = (juce::int64) in.readIntBigEndian(); // signed, as the reader takes it
    const auto type = readTag (in);
    if (type != tag ("AIFF") && type != tag ("AIFC"))
        return refuse (Text::damaged);

    const auto walkEnd = std::min (fileSize, 8 + formSize);
    bool gotVersion = false, gotCommon = false, gotSound = false;
    int channels = 0, bits = 0;
    bool isFloat = false, supportedCompression = true;
    juce::int64 commonFrames = 0, dataStart = -1, dataBytes = 0;
    juce::int64 readerEnd = -1; // set once the format and the sound data are found
    juce::int64 pos = 12;
    int chunks = 0;

    while (pos + 8 <= walkEnd)
    {
        // Past the budget, a file still without its audio is damaged; one with it is read no further.
        if (++chunks > kMaxChunks)
        {
            if (readerEnd < 0)
                return refuse (Text::damaged);
            break;
        }

        in.setPosition (pos);
        const auto id = readTag (in);
        const auto length = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const auto body = pos + 8;
        const bool shownToReader = readerEnd < 0;

        if (id == tag ("SSND"))
        {
            if (shownToReader)
            {
                gotSound = true;
                const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
                dataStart = body + 8 + offset;
                dataBytes = length - 8 - offset; // may run past the end: the audio is cut there
            }
        }
        else
        {
            const bool known = id == tag ("FVER") || id == tag ("COMM") || id == tag ("MARK") || id == tag ("COMT")
                            || id == tag ("INST") || id == tag ("basc") || id == tag ("cate");
            if (! known && gotVersion && gotSound && gotCommon)
                break; // the reader stops at the first other chunk once it has all three

            if (! fits (body, length, fileSize))
                return refuse (Text::chunkPastEnd);

            if (id == tag ("FVER"))
            {
                gotVersion = true;
                const auto version = (juce::uint32) in.readIntBigEndian();
                if (version != 0 && version != 0xa2805140)
                    break;
            }
            else if (id == tag ("COMM") && shownToReader)
            {
                gotCommon = true;
                channels = (juce::uint16) in.readShortBigEndian();
                commonFrames = (juce::int64) in.readIntBigEndian(); // signed, as the reader takes it
                bits = (juce::uint16) in.readShortBigEndian();
                in.skipNextBytes (10);

                if (length > 18)
                {
                    const auto compression = readTag (in);
                    isFloat = compression == tag ("fl32") || compression == tag ("FL32");
                    supportedCompression = isFloat || compression == tag ("NONE") || compression == tag ("twos")
                                        || compression == tag ("sowt");
                }
            }
            else if ((id == tag ("INST") || id == tag ("cate")) && length > kMaxMetadataChunkBytes)
            {
                return refuse (Text::chunkTooLarge);
            }
            else if ((id == tag ("MARK") || id == tag ("COMT")) && ! aiffEntriesFit (in, id == tag ("MARK"), body + length))
            {
                return refuse (Text::damaged);
            }
        }

        const auto end = body + length;
        pos = end + (end & 1);

        if (shownToReader && gotCommon && gotSound)
            readerEnd = std::min (end, fileSize);
    }

    if (! gotCommon || channels < 1)
        return refuse (Text::damaged);
    if (! supportedCompression)
        return refuse (Text::unsupportedEncoding);
    if (const auto problem = sampleFormatProblem (isFloat, bits); problem.isNotEmpty())
        return refuse (problem);
    if (! gotSound)
        return refuse (Text::noAudio);

    auto l = audioFrames (dataStart, std::min (dataBytes, std::max<juce::int64> (0, commonFrames) * channels * bits / 8),
                          fileSize, channels, bits);
    showReaderUpTo (l, readerEnd, fileSize);
    return l;
}

} // namespace AudioFileProbe
