#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// Looks at an audio file's own structure before a framework reader is let near it, and reports what it
// found: how the audio is laid out, how much of it the file really holds where the framework's readers
// would guess (a header's claim) and fill the rest with silence, and the damage that makes the file unfit
// to read. The decoder decides from these findings what to refuse and what the reader is shown.
namespace AudioFileProbe
{
// Bytes `start` up to `end` of a file.
struct ByteRange
{
    juce::int64 start = 0, end = 0;
};

// What a probe of a compressed stream found. A non-empty error refuses the file with that text.
struct Layout
{
    juce::String error;
    juce::int64 frames = -1;   // frames the file really holds; -1 when the reader's own count stands
    bool exact = false;        // frames replaces the reader's count (else it only caps it)
    juce::int64 readerBytes = -1; // the reader is shown only the file's first readerBytes bytes (-1: all)
    juce::int64 readerStart = 0;  // ... and nothing before this byte: the reader takes it as the file's start
    std::vector<ByteRange> leftOut; // ... nor these stretches between the two (in order): no part of the stream
    // MPEG audio: the checksum and side information of Layer III frames that are to decode as silence of
    // their length (in order): their main data would be read from other bytes than their own.
    std::vector<ByteRange> silenced;
    bool cutShort = false;     // MPEG audio: the audio ends inside a frame of the stream (a file cut off)

    // MPEG audio: the frame count that a Xing/Info tag in the stream's first frame states, and where in the
    // file it is stored (-1: the frame states none); and the frames the probe followed, that one included.
    struct StatedCount
    {
        juce::int64 mpegFrames = 0;
        juce::int64 at = -1;
    };
    StatedCount statedCount;
    juce::int64 mpegFramesFollowed = 0;
};

// A WAV or AIFF file with more chunks than this before its audio is refused as damaged: no real file comes
// close, and each one costs a step of the walk.
constexpr int kMaxChunks = 4096;

// How the samples are stored: `pcm` is signed integers (but 8-bit in a WAV, which is unsigned in every WAV),
// `unsignedPcm` AIFF-C's unsigned 8-bit (`raw `).
enum class SampleEncoding { pcm, unsignedPcm, ieeeFloat, other };

// The sample layout a WAV `fmt ` or an AIFF `COMM` chunk states, as stored.
struct PcmFormat
{
    SampleEncoding encoding = SampleEncoding::other;
    int channels = 0;
    int bits = 0;                 // per sample, as stored (a container's bits, not its valid bits)
    int blockAlign = 0;           // WAV: the bytes per frame it states; AIFF states none (0)
    bool littleEndian = true;     // byte order of the samples
    double sampleRate = 0.0;      // 0 when it states none that can be read
    juce::uint32 wavRate = 0;     // WAV: the rate as stored
    std::array<juce::uint8, 10> aiffRate {}; // AIFF: the 80-bit rate as stored
    juce::int64 frames = -1;      // AIFF: the frames COMM states (WAV states none: -1)

    bool operator== (const PcmFormat& o) const
    {
        return encoding == o.encoding && channels == o.channels && bits == o.bits && blockAlign == o.blockAlign
            && littleEndian == o.littleEndian && wavRate == o.wavRate && aiffRate == o.aiffRate && frames == o.frames;
    }
    bool operator!= (const PcmFormat& o) const { return ! operator== (o); }
};

// What a walk over a WAV or AIFF file's chunks found up to its format and sound data chunks. Nothing
// after them is read.
struct ChunkWalk
{
    juce::String error;             // damage found on the way: the file is refused with this text
    bool formatFound = false;
    PcmFormat format;
    juce::int64 audioStart = -1;    // where the sample bytes start; -1 when no sound data chunk was found
    juce::int64 audioBytes = 0;     // the bytes the sound data chunk claims (it may run past the file's end)
};

// RIFF/RF64 WAVE and FORM AIFF/AIFC. The walk goes to the end of the file whatever the outer chunk's size
// says (streaming writers leave it 0 or unset), steps over chunks without reading them, takes a missing pad
// byte after an odd-sized chunk where the next chunk's id starts one byte early, and stops as soon as it
// has both the format and the sound data. A chunk before them that runs past the end of the file, a second
// format chunk that says otherwise, or more than kMaxChunks chunks are damage.
ChunkWalk walkWav (juce::InputStream& in);
ChunkWalk walkAiff (juce::InputStream& in);

// MPEG audio: finds where the stream's real frames start, after any ID3v2 tags and whatever gap follows
// them (within the first 8 MB), and where they end: before the tags written after the audio (but the tags
// between a file and one joined after it in the same format), where damage leaves no frame to
// resynchronise on, where a stream of another format begins, or where the stream goes on past maxSeconds.
// The tags and damage stepped over between frames are left out of what the decoder reads, and the Layer III
// frames whose bit reservoir lies in them are decoded as silence.
Layout probeMp3 (juce::InputStream& in, double maxSeconds);

// MPEG audio: the checksum of a frame with this header (four bytes) and side information (CRC-16,
// polynomial 0x8005, from all ones, over the header's last two bytes and the side information).
juce::uint16 mpegChecksum (const juce::uint8* header, const juce::uint8* sideInformation, int bytes);

// FLAC: decodes up to maxSeconds of audio (never more than maxFrames frames) to find where the stream
// really ends and whether it is damaged.
Layout probeFlac (juce::InputStream& in, double maxSeconds, juce::int64 maxFrames);

// Ogg Vorbis: walks the pages of the file's first Vorbis stream up to maxSeconds of audio (never more than
// maxFrames frames), checks its headers and positions, and counts the frames it really delivers. Other
// streams in the file, chained or carried alongside, and whatever follows the audio are left unread.
Layout probeOgg (juce::InputStream& in, double maxSeconds, juce::int64 maxFrames);

// Texts shared by the probes and the decoder.
namespace Text
{
    inline const char* const notAudio = "This is not an audio file";
    inline const char* const noAudio = "The file holds no audio";
    inline const char* const damaged = "The file is damaged";
    inline const char* const chunkPastEnd = "The file is damaged (a chunk runs past its end)";
    inline const char* const unsupportedEncoding = "The file's audio encoding is not supported";

    inline juce::String unsupportedBits (int bits)
    {
        return juce::String (bits) + "-bit samples are not supported";
    }
}
} // namespace AudioFileProbe
