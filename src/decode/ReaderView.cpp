/*
 * Shows a media reader a file as a header made in memory followed by chosen stretches of the
 * file's bytes. ViewStream builds, once in its constructor, a sorted list of pieces: file bytes
 * from the view's start, minus the left-out gaps, with replacement bytes spliced in. Each read
 * then finds its piece by binary search. TranscodedSamples rewrites stored samples on the fly, and
 * openReaderView puts a ViewStream over it that adds only the head. The other functions build the
 * heads and replacements: canonical WAV and AIFF-C headers, FLAC and MPEG heads with a patched
 * frame total, and silenced Layer III side information.
 */
#include "decode/ReaderView.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <iterator>

namespace AudioFileProbe
{
namespace
{
class ViewStream final : public juce::InputStream
{
public:
    // Works on either the raw file or a TranscodedSamples stream, and owns whichever it is given.
    ViewStream (std::unique_ptr<juce::InputStream> file, const ReaderView& view)
        : source (std::move (file)), head (view.head), replaced (view.replaced)
    {
        // A negative byte count means up to the file's end; max keeps end at or after start. For
        // example, start 100 in a 50-byte file gives end 100 and no pieces.
        const auto end = view.bytes >= 0 ? view.start + view.bytes : std::max (view.start, source->getTotalLength());
        auto from = view.start;
        // Gaps are taken in order, and `from` jumps past each one. For example, end 1000 with gaps
        // [100,200) and [300,400) gives pieces 0-100, 200-300 and 400-1000, shown at 0, 100 and
        // 200, for a length of 800.
        for (const auto& gap : view.leftOut)
        {
            if (gap.start > from)
                addFileBytes (from, std::min (gap.start, end));
            from = std::max (from, gap.end);
        }
        addFileBytes (from, end);
    }

    juce::int64 getTotalLength() override { return headBytes() + length; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Seeks are clamped to [0, total length] and always report success, so a seek past the end
        // lands at the end.
        position = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        // Clamps the request to what remains, so a negative maxBytes reads nothing.
        const auto wanted = (int) juce::jlimit<juce::int64> (0, getTotalLength() - position, maxBytes);
        int done = 0;

        if (position < headBytes())
        {
            done = (int) std::min<juce::int64> (wanted, headBytes() - position);
            std::memcpy (out, static_cast<const char*> (head.getData()) + position, (size_t) done);
            position += done;
        }

        while (done < wanted)
        {
            // The piece that holds the position: the last one that starts at or before it.
            const auto shownAt = position - headBytes();
            // Pieces are contiguous from shown offset 0, and the loop runs only while position is
            // below the total, so prev never steps before the first piece. For example, with
            // pieces at 0, 100 and 200, shownAt 150 lands in the second piece, 50 bytes in.
            const auto piece = std::prev (std::upper_bound (pieces.begin(), pieces.end(), shownAt,
                                                            [] (juce::int64 at, const Piece& p) { return at < p.shownAt; }));
            const auto into = shownAt - piece->shownAt;
            // Bounded by the piece's remainder, so each pass stays inside one piece.
            const auto n = (int) std::min<juce::int64> (wanted - done, piece->bytes - into);
            int got = n;
            if (piece->replacement >= 0)
                std::memcpy (out + done, static_cast<const char*> (replaced[(size_t) piece->replacement].bytes.getData()) + piece->from + into, (size_t) n);
            else
                got = source->setPosition (piece->from + into) ? source->read (out + done, n) : 0;
            // A replacement copy always yields n bytes, so only a short or failed file read ends
            // the call early, returning what was gathered.
            if (got <= 0)
                break;
            done += got;
            position += got;
            if (got < n)
                break;
        }
        return done;
    }

private:
    // Bytes `from` up to `to` of the file, or of a replacement, shown after those before them.
    struct Piece
    {
        // `from` is an offset in the file, or in the replacement's bytes when `replacement` is 0
        // or more; `shownAt` counts from the end of the head.
        juce::int64 from, shownAt, bytes;
        int replacement; // -1: the file's bytes
    };

    // Empty ranges add no piece, which keeps every piece's shownAt strictly increasing, as the
    // search in read needs.
    void addPiece (juce::int64 from, juce::int64 to, int replacement)
    {
        if (to > from)
        {
            pieces.push_back ({ from, length, to - from, replacement });
            length += to - from;
        }
    }

    // Bytes `from` up to `to` of the file, the replaced ones taken from their replacements.
    void addFileBytes (juce::int64 from, juce::int64 to)
    {
        // nextReplacement survives between calls: stretches and replacements are both in order, so
        // each call resumes where the last one stopped.
        for (; nextReplacement < replaced.size() && from < to; ++nextReplacement)
        {
            const auto& r = replaced[nextReplacement];
            const auto rEnd = r.at + (juce::int64) r.bytes.getSize();
            // A replacement that starts after this stretch stays unconsumed for a later stretch;
            // one ending before `from` (inside a gap, or before the start) is passed over for
            // good.
            if (r.at >= to)
                break;
            if (rEnd <= from)
                continue;
            // For example, stretch 0-1000 with 10 replacement bytes at 100 gives file 0-100,
            // replacement 0-10, then file 110-1000.
            addPiece (from, r.at, -1);
            const auto shownFrom = std::max (from, r.at);
            // A replacement begun inside a gap shows only its tail: from 200 with one at 195 of 10
            // bytes shows its bytes 5-10.
            addPiece (shownFrom - r.at, std::min (to, rEnd) - r.at, (int) nextReplacement);
            from = std::min (to, rEnd);
            // The break skips the loop's increment, so the next stretch picks up this
            // replacement's remainder.
            if (rEnd > to)
                break; // the rest of it comes after a stretch left out
        }
        addPiece (from, to, -1);
    }

    juce::int64 headBytes() const { return (juce::int64) head.getSize(); }

    std::unique_ptr<juce::InputStream> source;
    juce::MemoryBlock head;
    std::vector<Replacement> replaced;
    size_t nextReplacement = 0;
    std::vector<Piece> pieces;
    juce::int64 length = 0, position = 0;
};

// A stretch of the file's samples as the reader is shown them: each stored sample rewritten as one the
// reader converts. Reads start anywhere, and whole stored samples are read to serve them.
class TranscodedSamples final : public juce::InputStream
{
public:
    // Only whole stored samples count: 20 bytes of 64-bit float give 2 samples, so 8 shown bytes.
    TranscodedSamples (std::unique_ptr<juce::InputStream> file, juce::int64 from, juce::int64 bytes, Transcode how)
        : source (std::move (file)), start (from), transcode (how),
          storedBytes (how == Transcode::unsigned8 ? 1 : 8), shownBytes (how == Transcode::unsigned8 ? 1 : 4),
          length (bytes / storedBytes * shownBytes)
    {
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64> (0, length, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        const auto wanted = (int) juce::jlimit<juce::int64> (0, length - position, maxBytes);
        int done = 0;

        while (done < wanted)
        {
            // For example, with 64-bit float, position 6 and 10 bytes wanted: into is 2, count is
            // (2+10+3)/4 = 3 samples read from stored offset 8, and 10 bytes are copied from
            // buffer offset 2.
            const auto into = (int) (position % shownBytes); // a read may start inside a sample
            const auto count = (int) std::min<juce::int64> (kBufferBytes / storedBytes, (into + wanted - done + shownBytes - 1) / shownBytes);
            if (! source->setPosition (start + position / shownBytes * storedBytes))
                break;
            // Division drops a stored sample cut off at the source's end.
            const auto got = std::max (0, source->read (buffer.data(), count * storedBytes)) / storedBytes;
            if (got == 0)
                break;

            rewrite (got);
            const auto taken = std::min (wanted - done, got * shownBytes - into);
            std::memcpy (out + done, buffer.data() + into, (size_t) taken);
            done += taken;
            position += taken;
            // Fewer samples than asked means the source ended, so a further pass would gain
            // nothing.
            if (got < count)
                break;
        }
        return done;
    }

private:
    static constexpr int kBufferBytes = 1 << 15;

    // The buffer's first `samples` stored samples, rewritten in place (no shown sample is larger).
    void rewrite (int samples)
    {
        auto* b = buffer.data();

        if (transcode == Transcode::unsigned8)
        {
            // Flipping the top bit maps unsigned 0..255 onto signed -128..127, so 128 becomes 0.
            for (int i = 0; i < samples; ++i)
                b[i] = (char) (b[i] ^ 0x80);
            return;
        }

        const bool bigEndian = transcode == Transcode::float64BigEndian;
        for (int i = 0; i < samples; ++i)
        {
            const auto stored = bigEndian ? juce::ByteOrder::bigEndianInt64 (b + 8 * i) : juce::ByteOrder::littleEndianInt64 (b + 8 * i);
            double value;
            std::memcpy (&value, &stored, sizeof (value));
            // Beyond the float range the cast is undefined: such a sample is damage, and stays far too loud.
            const auto shown = (float) std::clamp (value, (double) -FLT_MAX, (double) FLT_MAX);
            juce::uint32 bits;
            std::memcpy (&bits, &shown, sizeof (bits));
            bits = bigEndian ? juce::ByteOrder::swapIfLittleEndian (bits) : juce::ByteOrder::swapIfBigEndian (bits);
            // Writing sample i to byte 4i only overwrites bytes of samples already converted, or
            // the first half of sample i itself, which has already been read.
            std::memcpy (b + 4 * i, &bits, sizeof (bits));
        }
    }

    std::unique_ptr<juce::InputStream> source;
    const juce::int64 start;
    const Transcode transcode;
    const int storedBytes, shownBytes;
    const juce::int64 length;
    juce::int64 position = 0;
    std::array<char, kBufferBytes> buffer {};
};

// Whole bytes per sample times channels; for example, 24-bit stereo gives 6.
int bytesPerFrame (const PcmFormat& format) { return format.channels * (format.bits / 8); }

// 44 bytes. The RIFF size of 36 plus the data covers "WAVE" (4), the fmt chunk with its header
// (24) and the data chunk's header (8). Format tag 3 marks float and 1 marks integer PCM. For
// example, stereo 16-bit at 44100 Hz has a byte rate of 176400.
juce::MemoryBlock canonicalWavHeader (const PcmFormat& format, juce::int64 frames)
{
    const auto frameBytes = bytesPerFrame (format);
    const auto dataBytes = (juce::uint32) (frames * frameBytes);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (format.encoding == SampleEncoding::ieeeFloat ? 3 : 1);
    out.writeShort ((short) format.channels);
    out.writeInt ((int) format.wavRate);
    out.writeInt ((int) (format.wavRate * (juce::uint32) frameBytes));
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) format.bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

// COMM's 24 bytes are channels 2, frames 4, bits 2, rate 10, compression 4 and name 2. SSND's size
// adds 8 for its offset and block size fields. "NONE" is big-endian integers, "sowt" little-endian
// and "fl32" float.
juce::MemoryBlock canonicalAiffHeader (const PcmFormat& format, juce::int64 frames)
{
    const auto dataBytes = (int) (frames * bytesPerFrame (format));
    const char* compression = format.encoding == SampleEncoding::ieeeFloat ? "fl32" : format.littleEndian ? "sowt" : "NONE";

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (4 + (8 + 24) + (8 + 8 + dataBytes));
    out.write ("AIFC", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (24);
    out.writeShortBigEndian ((short) format.channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian ((short) format.bits);
    out.write (format.aiffRate.data(), format.aiffRate.size());
    out.write (compression, 4);
    out.writeShort (0); // the compression's name: an empty text, padded to an even size
    out.write ("SSND", 4);
    out.writeIntBigEndian (8 + dataBytes);
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    return out.getMemoryBlock();
}
} // namespace

std::unique_ptr<juce::InputStream> openReaderView (std::unique_ptr<juce::InputStream> file, const ReaderView& view)
{
    // With transcoding, the samples stream covers start and bytes, and the outer view adds only
    // the head, reading all of the inner stream; leftOut and replaced are not used.
    if (view.transcode == Transcode::none)
        return std::make_unique<ViewStream> (std::move (file), view);

    auto samples = std::make_unique<TranscodedSamples> (std::move (file), view.start, view.bytes, view.transcode);
    ReaderView shown;
    shown.head = view.head;
    return std::make_unique<ViewStream> (std::move (samples), shown);
}

// The header describes the shown format, while bytes counts stored frames. For example, 1000
// frames of stereo 64-bit float: the header says 32-bit with 8000 data bytes, view.bytes is 16000,
// and TranscodedSamples shows 16000 / 8 * 4 = 8000.
ReaderView pcmView (const PcmFormat& format, bool wav, juce::int64 start, juce::int64 frames)
{
    ReaderView view;
    auto shown = format;

    if (format.encoding == SampleEncoding::ieeeFloat && format.bits == 64)
    {
        shown.bits = 32;
        view.transcode = format.littleEndian ? Transcode::float64LittleEndian : Transcode::float64BigEndian;
    }
    else if (format.encoding == SampleEncoding::unsignedPcm)
    {
        // The WAV reader takes 8-bit PCM as unsigned, the AIFF reader as signed.
        shown.encoding = SampleEncoding::pcm;
        if (! wav)
            view.transcode = Transcode::unsigned8;
    }

    view.head = wav ? canonicalWavHeader (shown, frames) : canonicalAiffHeader (shown, frames);
    view.start = start;
    view.bytes = frames * bytesPerFrame (format);
    return view;
}

juce::MemoryBlock flacHeadWithTotal (juce::InputStream& in, juce::int64 streamStart, juce::int64 frames)
{
    // "fLaC", a metadata block header (type 0, STREAMINFO, of 34 bytes), the block.
    constexpr int kHeadBytes = 4 + 4 + 34;
    juce::MemoryBlock head ((size_t) kHeadBytes);
    auto* b = static_cast<juce::uint8*> (head.getData());

    // Byte 4's top bit, the last-block flag, is ignored; the block must be type 0 with a length of
    // 34.
    if (! in.setPosition (streamStart) || in.read (b, kHeadBytes) != kHeadBytes || std::memcmp (b, "fLaC", 4) != 0
        || (b[4] & 0x7f) != 0 || b[5] != 0 || b[6] != 0 || b[7] != 34)
        return {};

    // The total is STREAMINFO's 36 bits from the low half of its byte 13 on.
    auto* total = b + 8 + 13;
    const auto value = (juce::uint64) frames;
    // The top 4 of 36 bits go into the low nibble, and the low 32 go big-endian into the next four
    // bytes. For example, 0x123456789 writes nibble 1, then 23 45 67 89. Bits above 36 are lost.
    total[0] = (juce::uint8) ((total[0] & 0xf0) | ((value >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        total[1 + i] = (juce::uint8) (value >> (24 - 8 * i));
    return head;
}

juce::MemoryBlock mpegHeadWithFrameCount (juce::InputStream& in, juce::int64 streamStart, juce::int64 countAt, juce::int64 frames)
{
    const auto size = countAt + 4 - streamStart;
    // The head runs from streamStart through the 4-byte count, and must be 4 to 65536 bytes long;
    // the count must fit 32 unsigned bits.
    if (size < 4 || size > (1 << 16) || frames < 0 || frames > 0xffffffffLL)
        return {};

    juce::MemoryBlock head ((size_t) size);
    if (! in.setPosition (streamStart) || in.read (head.getData(), (int) size) != (int) size)
        return {};

    auto* count = static_cast<juce::uint8*> (head.getData()) + size - 4;
    for (int i = 0; i < 4; ++i)
        count[i] = (juce::uint8) (frames >> (24 - 8 * i));
    return head;
}

Replacement silencedSideInformation (juce::InputStream& in, ByteRange sideInformation)
{
    const auto bytes = (int) (sideInformation.end - sideInformation.start);
    juce::HeapBlock<juce::uint8> frame ((size_t) std::max (0, 4 + bytes));
    // 9 to 34 bytes: side information plus an optional 2-byte checksum. The 4-byte frame header
    // before it is read too, for the checksum. When any check fails, the result is the position
    // with no bytes.
    if (bytes < 9 || bytes > 2 + 32 || ! in.setPosition (sideInformation.start - 4) || in.read (frame, 4 + bytes) != 4 + bytes)
        return { sideInformation.start, {} };

    // main_data_begin stays: the decoder copies that much of the main data before the frame into the frame's
    // own buffer, which a frame after it may reach back into. All else is zero: no bits of main data, so no
    // spectral values.
    const bool checksum = (frame[1] & 1) == 0;
    auto* side = frame + 4 + (checksum ? 2 : 0);
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const auto sideBytes = bytes - (checksum ? 2 : 0);
    // Byte 0 of main_data_begin is never cleared; MPEG-1 also keeps byte 1's top bit.
    const auto beginsLastBit = (juce::uint8) (mpeg1 ? side[1] & 0x80 : 0); // MPEG-1's takes nine bits
    std::fill (side + 1, side + sideBytes, (juce::uint8) 0);
    side[1] = beginsLastBit;
    if (checksum)
    {
        // mpegChecksum is given the header and the rewritten side information; its result is
        // stored big-endian in the two bytes after the header.
        const auto sum = mpegChecksum (frame, side, sideBytes);
        frame[4] = (juce::uint8) (sum >> 8);
        frame[5] = (juce::uint8) (sum & 0xff);
    }
    // The result omits the header: checksum and side information only, placed at the side
    // information's start.
    return { sideInformation.start, juce::MemoryBlock (frame + 4, (size_t) bytes) };
}
} // namespace AudioFileProbe
