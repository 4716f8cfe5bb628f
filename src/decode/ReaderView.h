#pragma once

#include "decode/AudioFileProbe.h"

#include <memory>
#include <vector>

// What the framework's reader is shown of a file: only what the decoder judged. A header made in memory
// (for WAV and AIFF one written from the walk's findings, for FLAC the file's own with its total set),
// then one stretch of the file's own bytes, its samples rewritten where the reader would not convert them,
// or (for MPEG audio) with what lies between frames of the stream left out.
namespace AudioFileProbe
{
// Stored samples the framework's readers do not convert are shown to them as samples they do: 64-bit
// float as 32-bit float (in the same byte order), AIFF-C's unsigned 8-bit as signed 8-bit.
enum class Transcode { none, float64LittleEndian, float64BigEndian, unsigned8 };

// Bytes shown in place of the file's own, from `at` on.
struct Replacement
{
    juce::int64 at = 0;
    juce::MemoryBlock bytes;
};

struct ReaderView
{
    juce::MemoryBlock head;
    juce::int64 start = 0;  // the file's bytes from here on
    juce::int64 bytes = -1; // ... this many of them (-1: up to the end of the file)
    std::vector<ByteRange> leftOut; // ... but these stretches of them (in order; only where not transcoded)
    std::vector<Replacement> replaced; // ... and these in place of the file's own (in order; none in a stretch left out)
    Transcode transcode = Transcode::none; // what the reader is shown of those bytes (whole samples of them)
};

// The view as a stream of its own, reading from `file` (which it takes over).
std::unique_ptr<juce::InputStream> openReaderView (std::unique_ptr<juce::InputStream> file, const ReaderView& view);

// WAV and AIFF: a header written for `frames` frames of the format's samples (for a WAV the RIFF header, one
// `fmt ` chunk and the header of the `data` chunk; for an AIFF the same as AIFF-C, with `COMM` naming the
// samples' encoding, and `SSND`), then those frames of the file's samples from `start`.
ReaderView pcmView (const PcmFormat& format, bool wav, juce::int64 start, juce::int64 frames);

// A FLAC stream's first bytes, from its "fLaC" at `streamStart` to the end of its STREAMINFO block, with the
// total frames STREAMINFO gives set to `frames`. Empty when the stream does not start that way.
juce::MemoryBlock flacHeadWithTotal (juce::InputStream& in, juce::int64 streamStart, juce::int64 frames);

// An MPEG stream's first bytes, from `streamStart` to the end of the frame count that its Xing/Info tag
// stores at `countAt`, with the count set to `frames`. Empty when they cannot be read.
juce::MemoryBlock mpegHeadWithFrameCount (juce::InputStream& in, juce::int64 streamStart, juce::int64 countAt, juce::int64 frames);

// An MPEG Layer III frame's checksum and side information (`sideInformation`, right after its header) as
// shown in place of the frame's own so that the frame decodes as silence of its length: zeroed but for its
// main_data_begin, and with a checksum written anew where the frame has one. No bytes where they cannot be
// read.
Replacement silencedSideInformation (juce::InputStream& in, ByteRange sideInformation);
} // namespace AudioFileProbe
