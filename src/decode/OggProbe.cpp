// Ogg Vorbis page walk. The framework's Ogg reader opens every stream chained in a file and sums their
// lengths, although it reads them all with the first stream's channel count (a stereo stream followed by a
// mono one makes it copy from a channel that is not there); it takes the length from the last page's
// granule position, however absurd; it seeks whenever the decoder's position disagrees with its own; and
// the decoder it drives takes a setup header whose codebooks fail to build on the first try and divides by
// zero on the second. So the walk finds the first Vorbis stream, checks its headers with the same library,
// follows the audio packet by packet as the decoder will deliver it, and hands the reader only the pages
// of that stream that hold the audio wanted: never another stream, never what follows the audio.
//
// The identification header's block sizes and channel count are the decoder's only word on how to read
// the audio packets, and nothing in a packet says them again: edited, they make it deliver garbage, many
// times the audio's length with larger blocks. So the block sizes are checked against the floors the setup
// header was written with, and the channel count against how the first packets that hold sound decode.
#include "decode/AudioFileProbe.h"
#include "decode/VorbisSetupCheck.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <limits>

namespace AudioFileProbe
{
namespace
{
constexpr long kReadBytes = 1 << 16;

// No page is longer than 65 307 bytes: past damage, a page of the same stream within this reach means
// audio is missing in the middle; none within it means the stream ended at the damage.
constexpr juce::int64 kResyncBytes = 2 * 65536;

// The reader fills a buffer of at most this many frames per read, and sizes it from the length it reads
// from the last granule position.
constexpr juce::int64 kReaderBlockFrames = 4096;

constexpr auto kUnknown = std::numeric_limits<juce::int64>::min();

// Granule positions beyond this are no stream's: 2^62 frames is millions of years at any rate.
constexpr juce::int64 kLargestGranule = (juce::int64) 1 << 62;

Layout refuse (const juce::String& text)
{
    Layout l;
    l.error = text;
    return l;
}

// Pages in file order; bytes that are no page are reported as skipped.
class PageReader
{
public:
    explicit PageReader (juce::InputStream& source) : in (source) { ogg_sync_init (&sync); }
    ~PageReader() { ogg_sync_clear (&sync); }

    enum class Next { page, skipped, end };

    Next next (ogg_page& page)
    {
        for (;;)
        {
            const auto n = ogg_sync_pageseek (&sync, &page);

            if (n > 0)
            {
                offset += n;
                return Next::page;
            }
            if (n < 0)
            {
                offset -= n;
                return Next::skipped;
            }
            if (! readMore())
                return Next::end;
        }
    }

    juce::int64 position() const { return offset; } // the first byte not yet part of a page or a skip

private:
    bool readMore()
    {
        auto* buffer = ogg_sync_buffer (&sync, kReadBytes);
        const auto got = buffer != nullptr ? in.read (buffer, (int) kReadBytes) : 0;
        if (got <= 0)
            return false;
        ogg_sync_wrote (&sync, got);
        return true;
    }

    juce::InputStream& in;
    ogg_sync_state sync {};
    juce::int64 offset = 0;
};

// The Vorbis stream's headers, and the decoder state they make, as the reader's decoder will have them.
struct VorbisSetup
{
    VorbisSetup()
    {
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
    }
    ~VorbisSetup()
    {
        if (blockReady)
            vorbis_block_clear (&block);
        if (dspReady)
            vorbis_dsp_clear (&dsp);
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
    }

    // Takes header packet headersSeen; false when the library refuses it.
    bool take (ogg_packet& packet)
    {
        if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
            return false;
        if (++headersSeen < 3)
            return true;
        if (! vorbisFloorsFitBlockSizes (packet, info.channels, vorbis_info_blocksize (&info, 0), vorbis_info_blocksize (&info, 1)))
            return false;
        // Building the codebooks can fail where reading them did not; the decoder would go on with
        // half-built books on its next attempt.
        dspReady = vorbis_synthesis_init (&dsp, &info) == 0;
        blockReady = dspReady && vorbis_block_init (&dsp, &block) == 0;
        return blockReady;
    }

    bool complete() const { return headersSeen == 3; }

    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    int headersSeen = 0;
    bool dspReady = false, blockReady = false;
};

// The frames the decoder delivers, packet by packet, with its trimming at the start and end of the
// stream, and whether each granule position agrees with them.
struct Timeline
{
    juce::int64 delivered = 0;
    juce::int64 sampleCount = -1;  // the decoder's own count since it last lost track
    juce::int64 granule = -1;      // the decoder's granule position; -1 until a page gives one
    juce::int64 base = kUnknown;   // granule position of the first delivered frame
    juce::int64 untrimmed = 0;     // frames before any trimming, never restarted
    juce::int64 readerOffset = 0;  // where the reader takes the stream to start, from the first position
    bool haveReaderOffset = false;
    juce::int64 previousPacket = -1;
    long previousBlock = -1;
    bool damaged = false;

    void add (const ogg_packet& packet, long block)
    {
        const auto position = packet.granulepos;
        const bool last = packet.e_o_s != 0;
        const bool absurd = position < -1 || position > kLargestGranule;

        // Only the last position may be absurdly large: it is damage to that number alone, and the
        // audio's own length stands. Anywhere else an absurd position is damage the reader acts on.
        if (absurd && ! (last && position > 0))
        {
            damaged = true;
            return;
        }
        const bool trusted = position >= 0 && ! absurd;

        // A packet out of sequence (after one the decoder skipped) makes it start counting anew.
        if (previousPacket < 0 || packet.packetno != previousPacket + 1)
        {
            granule = -1;
            sampleCount = -1;
        }
        previousPacket = packet.packetno;

        const juce::int64 span = previousBlock < 0 ? 0 : (previousBlock + block) / 4;
        juce::int64 fresh = span;
        previousBlock = block;
        sampleCount = sampleCount < 0 ? 0 : sampleCount + span;
        untrimmed += span;

        if (! haveReaderOffset && position >= 0)
        {
            readerOffset = std::max<juce::int64> (0, position - untrimmed);
            haveReaderOffset = true;
        }

        // The last position may cut the last packet short, never more: the decoder trims only that
        // packet, and would deliver all the audio before it whatever the position says.
        juce::int64 excess = 0;

        if (granule < 0)
        {
            if (trusted)
            {
                granule = position;
                excess = sampleCount - granule;
                if (excess > 0) // a short first page: frames are trimmed off this packet
                    fresh -= std::min (excess, fresh);
            }
        }
        else
        {
            granule += span;
            if (trusted && granule != position)
            {
                excess = granule - position;
                if (excess > 0 && last)
                    fresh -= std::min (excess, fresh); // the last packet is cut short
                granule = position;
            }
        }

        if (last && trusted && excess > span)
        {
            damaged = true;
            return;
        }

        delivered += fresh;

        // Inside the stream every granule position must name the frames delivered so far: the reader
        // seeks on any other.
        if (trusted && ! last)
        {
            if (base == kUnknown)
                base = position - delivered;
            damaged = damaged || base < 0 || position != base + delivered;
        }
    }
};

// Whether the audio packets were written for the channel count the identification header gives. The
// packets do not say how many channels they hold: the decoder reads one floor per channel it expects, so
// with channels added it reads their floors from the others' residue and runs to the packet's end (or
// stops far short of it). Read with the count it was written for, a packet ends within its last byte, and
// on its very last bit only by chance (about one packet in eight: a misfit). Two kinds of packet blur this:
// - A packet of silence holds its mode and one "unused" bit per channel, and the padding after them reads
//   as more unused channels: it fits whatever the count. A loop with gaps between its hits has many of
//   them, so only packets that decode to sound are judged.
// - Where the added channels' first bits read as "unused", the decoder reads the rest a bit or so late and
//   often falls back into step: up to one sounding packet in seven still fits.
// So a stream is refused when its misfits outnumber its fits by kMisfitMargin. Read with its own count, a
// stream does so less than once in a million (at one misfit in five, once in 200 000); with an edited
// count nearly always, once two dozen packets that sound are judged.
struct PacketFit
{
    static constexpr int kPacketsJudged = 64; // the first ones that sound show it; the rest are only tracked
    static constexpr int kMisfitMargin = 8;

    int judged = 0, misfits = 0;

    // Decodes (or only tracks) the packet; false when the decoder refuses it.
    bool check (vorbis_block& block, ogg_packet& packet, int channels)
    {
        if (judged >= kPacketsJudged)
            return vorbis_synthesis_trackonly (&block, &packet) == 0;
        if (vorbis_synthesis (&block, &packet) != 0)
            return false;
        if (isSilent (block, channels))
            return true;

        ++judged;
        const auto unread = (long long) packet.bytes * 8 - oggpack_bits (&block.opb);
        if (block.opb.ptr == nullptr || unread < 1 || unread > 7)
            ++misfits;
        return true;
    }

    bool contradicted() const { return misfits - (judged - misfits) >= kMisfitMargin; }

private:
    static bool isSilent (const vorbis_block& block, int channels)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block.pcmend; ++i)
                if (block.pcm[ch][i] != 0.0f)
                    return false;
        return true;
    }
};

struct StreamEnd
{
    juce::int64 bytes = 0;          // where the last page of audio ends
    juce::int64 frames = 0;         // the frames delivered up to there
    juce::int64 granule = -1;       // that page's granule position
};

// True when a page of the given stream starts within reach of where the walk stopped at damage.
bool streamGoesOnAfterDamage (PageReader& pages, int serial)
{
    const auto damageAt = pages.position();
    ogg_page page;

    for (;;)
    {
        const auto next = pages.next (page);
        if (next == PageReader::Next::end || pages.position() - damageAt > kResyncBytes)
            return false;
        if (next == PageReader::Next::page && ogg_page_serialno (&page) == serial)
            return true;
    }
}
} // namespace

Layout probeOgg (juce::InputStream& in, double maxSeconds, juce::int64 maxFrames)
{
    in.setPosition (0);
    PageReader pages (in);
    VorbisSetup setup;
    ogg_stream_state stream {};
    bool haveStream = false, inHeaderGroup = true, sawOtherStream = false;
    int serial = 0;
    Timeline timeline;
    PacketFit fit;
    StreamEnd end;
    ogg_page page;

    const auto finish = [&] (Layout l)
    {
        if (haveStream)
            ogg_stream_clear (&stream);
        return l;
    };

    for (;;)
    {
        const auto next = pages.next (page);

        if (next == PageReader::Next::end)
            break;

        if (next == PageReader::Next::skipped)
        {
            // Bytes that are no page: before the audio the file is broken; after it they are either
            // damage inside the stream or whatever was appended to the file.
            if (! setup.complete() || streamGoesOnAfterDamage (pages, serial))
                return finish (refuse (Text::damaged));
            break;
        }

        if (ogg_page_bos (&page) != 0)
        {
            if (! inHeaderGroup)
                break; // the next chained stream begins: only the first one is read

            if (haveStream && ogg_page_serialno (&page) == serial)
                return finish (refuse (Text::damaged));

            if (! haveStream)
            {
                ogg_stream_init (&stream, ogg_page_serialno (&page));
                ogg_packet first;
                if (ogg_stream_pagein (&stream, &page) == 0 && ogg_stream_packetout (&stream, &first) == 1
                    && vorbis_synthesis_idheader (&first) != 0)
                {
                    haveStream = true;
                    serial = ogg_page_serialno (&page);
                    if (! setup.take (first))
                        return finish (refuse (Text::damaged));
                }
                else
                {
                    ogg_stream_clear (&stream);
                    sawOtherStream = true;
                }
            }
            continue;
        }

        inHeaderGroup = false;

        if (! haveStream)
            return finish (refuse (sawOtherStream ? Text::unsupportedEncoding : Text::damaged));

        if (ogg_page_serialno (&page) != serial)
            continue; // another stream carried in the same file

        if (ogg_stream_pagein (&stream, &page) != 0)
            return finish (refuse (Text::damaged));

        bool packetEnded = false;
        ogg_packet packet;

        for (int got; (got = ogg_stream_packetout (&stream, &packet)) != 0;)
        {
            if (got < 0)
                return finish (refuse (Text::damaged)); // a page is missing

            packetEnded = true;

            if (! setup.complete())
            {
                if (! setup.take (packet))
                    return finish (refuse (Text::damaged));
                continue;
            }

            if (packet.bytes == 0)
                continue; // an empty packet holds no audio; the decoder skips it

            // A packet the decoder refuses would be skipped, leaving a gap or a shift in the audio.
            const auto block = vorbis_packet_blocksize (&setup.info, &packet);
            if (block <= 0 || ! fit.check (setup.block, packet, setup.info.channels))
                return finish (refuse (Text::damaged));

            timeline.add (packet, block);
            if (timeline.damaged)
                return finish (refuse (Text::damaged));
        }

        const auto granule = ogg_page_granulepos (&page);

        if (setup.complete() && granule != -1)
        {
            if (! packetEnded || granule < 0)
                return finish (refuse (Text::damaged)); // a position on a page where no packet ends

            if (timeline.delivered > 0)
                end = { pages.position(), timeline.delivered, granule };
        }

        if (ogg_page_eos (&page) != 0)
            break;

        const auto wanted = std::min (maxFrames, (juce::int64) (setup.info.rate * maxSeconds));
        if (end.frames > wanted)
            break; // the rest of the stream lies past the longest decode
    }

    if (! haveStream)
        return finish (refuse (sawOtherStream ? Text::unsupportedEncoding : Text::damaged));
    if (end.frames < 1)
        return finish (refuse (Text::noAudio));
    if (fit.contradicted())
        return finish (refuse (Text::damaged));

    // The reader sizes its read buffer from the stream's length as it reads it from the last granule
    // position (cut to 32 bits): too small a buffer would deliver silence or crawl.
    const auto readerLength = (juce::uint32) std::max<juce::int64> (0, end.granule - timeline.readerOffset);
    if ((juce::int64) readerLength < std::min (end.frames, kReaderBlockFrames))
        return finish (refuse (Text::damaged));

    Layout l;
    l.frames = end.frames;
    l.exact = true;
    l.readerBytes = end.bytes;
    return finish (l);
}

} // namespace AudioFileProbe
