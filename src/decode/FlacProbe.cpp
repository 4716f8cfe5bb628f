// FLAC stream length by decoding. The framework's FLAC reader takes the length from the stream header
// and fills whatever the stream does not deliver with silence: a file cut after its header reads as
// seconds of silence, a damaged frame as a silent gap or a shift in time. Decoding once with the same
// library shows where the audio really ends and whether frames were lost on the way.
//
// The framework's reader also takes the rate, channel count and sample depth from STREAMINFO (the depth
// scales every sample), and the library numbers the frames of a fixed-size stream by STREAMINFO's block
// size, filling what looks like a gap with silence. So each frame's own header must agree with STREAMINFO,
// and the stream must hold no more samples than STREAMINFO counts.
#include "decode/AudioFileProbe.h"

#include <FLAC/stream_decoder.h>

#include <optional>

namespace AudioFileProbe
{
namespace
{
// No FLAC frame comes close to this size (65 535 frames of eight 32-bit channels is 2 MiB): this far past
// the last frame found, what follows is no audio, and the decoder would search all of it for one.
constexpr juce::int64 kMaxBytesBetweenFrames = 4 << 20;

struct FlacCount
{
    juce::InputStream& in;
    double maxSeconds;
    juce::int64 maxFrames;
    juce::int64 readLimit = -1; // reads stop here (-1: not before the end of the file)
    juce::int64 frames = 0;
    bool errorPending = false; // an error the decoder has not yet got past
    bool damagedInside = false; // audio came after an error: something in between was lost
    bool contradicted = false;  // a frame disagrees with STREAMINFO
    bool shortFrameSeen = false; // a frame below STREAMINFO's smallest block size: only the last may be
    std::optional<FLAC__StreamMetadata_StreamInfo> info;
};

// Whether a frame fits the stream STREAMINFO describes. Every frame but the last holds between the
// smallest and the largest block size.
bool agreesWithStreamInfo (FlacCount& count, const FLAC__FrameHeader& frame)
{
    if (! count.info)
        return true;

    const auto& info = *count.info;
    if (frame.channels != info.channels || frame.bits_per_sample != info.bits_per_sample || frame.sample_rate != info.sample_rate)
        return false;
    if (frame.blocksize > info.max_blocksize || count.shortFrameSeen)
        return false;
    count.shortFrameSeen = frame.blocksize < info.min_blocksize;
    return info.total_samples == 0 || (FLAC__uint64) count.frames + frame.blocksize <= info.total_samples;
}

FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
{
    auto& count = *static_cast<FlacCount*> (context);
    auto& in = count.in;
    auto wanted = (juce::int64) std::min<size_t> (*bytes, 1 << 20);
    if (count.readLimit >= 0)
        wanted = std::min (wanted, count.readLimit - in.getPosition());
    const auto got = wanted > 0 ? in.read (buffer, (int) wanted) : 0;
    *bytes = got > 0 ? (size_t) got : 0;
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* context)
{
    return static_cast<FlacCount*> (context)->in.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                                     : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tellPosition (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* context)
{
    *offset = (FLAC__uint64) static_cast<FlacCount*> (context)->in.getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus totalLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* context)
{
    *length = (FLAC__uint64) static_cast<FlacCount*> (context)->in.getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd (const FLAC__StreamDecoder*, void* context)
{
    const auto& count = *static_cast<FlacCount*> (context);
    return count.in.isExhausted() || (count.readLimit >= 0 && count.in.getPosition() >= count.readLimit);
}

FLAC__StreamDecoderWriteStatus countFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* context)
{
    auto& count = *static_cast<FlacCount*> (context);
    count.damagedInside = count.damagedInside || count.errorPending;
    count.errorPending = false;
    if (! agreesWithStreamInfo (count, frame->header))
    {
        count.contradicted = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    count.frames += frame->header.blocksize;
    count.readLimit = count.in.getPosition() + kMaxBytesBetweenFrames;
    const auto enough = std::min (count.maxFrames, (juce::int64) (frame->header.sample_rate * count.maxSeconds));
    return count.frames > enough ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void noteStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        static_cast<FlacCount*> (context)->info = metadata->data.stream_info;
}

void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
{
    static_cast<FlacCount*> (context)->errorPending = true;
}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); }
};
} // namespace

Layout probeFlac (juce::InputStream& in, double maxSeconds, juce::int64 maxFrames)
{
    Layout l;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    FlacCount count { in, maxSeconds, maxFrames };
    in.setPosition (0);

    if (decoder == nullptr
        || FLAC__stream_decoder_init_stream (decoder.get(), readBytes, seekTo, tellPosition, totalLength, atEnd,
                                             countFrame, noteStreamInfo, noteError, &count) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        l.error = Text::damaged;
        return l;
    }

    // Metadata blocks have sizes of their own; the audio after them is searched for frames only so far.
    FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());
    count.readLimit = in.getPosition() + kMaxBytesBetweenFrames;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());

    if (count.damagedInside || count.contradicted)
        l.error = Text::damaged;          // a silent gap, a shift or a misread layout would pass for audio
    else if (count.frames < 1)
        l.error = Text::noAudio;          // an error at the very end is where a cut file stops
    else
    {
        l.frames = count.frames;
        l.exact = true;
    }
    return l;
}

} // namespace AudioFileProbe
