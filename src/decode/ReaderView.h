#pragma once

#include "decode/AudioFileProbe.h"

#include <memory>

// What the framework's reader is shown of a file: only what the decoder judged. A header made in memory
// (for WAV and AIFF one written from the walk's findings, for FLAC the file's own with its total set),
// then one stretch of the file's own bytes.
namespace AudioFileProbe
{
struct ReaderView
{
    juce::MemoryBlock head;
    juce::int64 start = 0;  // the file's bytes from here on
    juce::int64 bytes = -1; // ... this many of them (-1: up to the end of the file)
};

// The view as a stream of its own, reading from `file` (which it takes over).
std::unique_ptr<juce::InputStream> openReaderView (std::unique_ptr<juce::InputStream> file, const ReaderView& view);

// A WAV header for `frames` frames of the format's samples: the RIFF header, one `fmt ` chunk and the
// header of the `data` chunk.
juce::MemoryBlock canonicalWavHeader (const PcmFormat& format, juce::int64 frames);

// The same as AIFF-C: the FORM header, one `COMM` chunk naming the samples' encoding and the header of the
// `SSND` chunk.
juce::MemoryBlock canonicalAiffHeader (const PcmFormat& format, juce::int64 frames);

// A FLAC stream's first bytes, from its "fLaC" at `streamStart` to the end of its STREAMINFO block, with the
// total frames STREAMINFO gives set to `frames`. Empty when the stream does not start that way.
juce::MemoryBlock flacHeadWithTotal (juce::InputStream& in, juce::int64 streamStart, juce::int64 frames);
} // namespace AudioFileProbe
