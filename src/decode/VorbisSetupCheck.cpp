// Reads a Vorbis setup header as far as its floors, residues, mappings and modes, the way the Vorbis I
// layout lays them out, to find which block size each floor was written for.
#include "decode/VorbisSetupCheck.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace AudioFileProbe
{
namespace
{
// Wraps libogg's bit reader over one packet. The failed flag stays set once raised, so a run of
// reads can be checked once at the end, and every read after the packet runs out gives 0.
class Bits
{
public:
    explicit Bits (const ogg_packet& p) { oggpack_readinit (&buffer, p.packet, (int) p.bytes); }

    // Up to 24 bits; sets failed when the packet ends first.
    long read (int bits)
    {
        // A width of 0 reads nothing and gives 0, so a field sized by ilog(0), such as a coupling
        // channel of a mono stream, takes no bits.
        const auto v = bits == 0 ? 0 : oggpack_read (&buffer, bits);
        failed = failed || v < 0;
        return v < 0 ? 0 : v;
    }

    // A skip longer than what is left moves nothing and only sets failed. Otherwise it advances in
    // steps of at most 2^24 bits, so each step fits the int that oggpack_adv takes.
    void skip (long long bits)
    {
        if (bits > remaining())
            failed = true;
        else
            while (bits > 0)
            {
                const auto step = (int) std::min<long long> (bits, 1 << 24);
                oggpack_adv (&buffer, step);
                bits -= step;
            }
    }

    // Bits still unread: the packet's storage in bytes times 8, less the bits consumed so far.
    long long remaining() { return (long long) buffer.storage * 8 - oggpack_bits (&buffer); }

    bool failed = false;

private:
    oggpack_buffer buffer {};
};

// The count of bits needed to hold v, 0 for v <= 0. For example, ilog(5) is 3 and ilog(1) is 1.
int ilog (long v)
{
    int n = 0;
    for (; v > 0; v >>= 1)
        ++n;
    return n;
}

// The largest r with r^dimensions <= entries.
long lookup1Values (long entries, long dimensions)
{
    const auto fits = [entries, dimensions] (long r)
    {
        long long p = 1;
        for (long d = 0; d < dimensions; ++d)
            if ((p *= r) > entries)
                return false;
        return true;
    };
    // The pow estimate can be off by one either way, so exact integer products settle it. For 100
    // entries in 2 dimensions the estimate is 10: 10^2 = 100 fits and 11^2 = 121 does not, giving
    // 10.
    auto r = std::max (1L, (long) std::floor (std::pow ((double) entries, 1.0 / (double) std::max (1L, dimensions))));
    while (r > 1 && ! fits (r))
        --r;
    while (fits (r + 1))
        ++r;
    return r;
}

bool skipCodebook (Bits& in)
{
    // A codebook must open with this sync value; anything else stops the walk.
    if (in.read (24) != 0x564342)
        return false;
    const auto dimensions = in.read (16);
    const auto entries = in.read (24);
    if (dimensions < 1 || entries < 1)
        return false;

    // Unordered lengths take 5 bits per entry. When sparse, a 1-bit flag comes first, and an
    // unused entry has no length.
    if (in.read (1) == 0) // unordered
    {
        const bool sparse = in.read (1) != 0;
        for (long i = 0; i < entries && ! in.failed; ++i)
            if (! sparse || in.read (1) != 0)
                in.read (5);
    }
    else
    {
        long entry = 0;
        in.read (5);
        // Ordered lengths come as runs, each run's count taking ilog(entries - entry) bits. A run
        // count of 0 loops only until the packet runs out.
        while (entry < entries && ! in.failed)
            entry += in.read (ilog (entries - entry));
        // Runs that add up past the entry count mean the codebook is damaged.
        if (entry > entries)
            return false;
    }

    const auto lookup = in.read (4);
    if (lookup == 1 || lookup == 2)
    {
        // Two 32-bit floats are read as four 16-bit halves, because read takes at most 24 bits.
        in.read (16), in.read (16), in.read (16), in.read (16); // minimum and delta, 32 bits each
        const auto valueBits = in.read (4) + 1;
        in.read (1);
        // Lookup type 1 stores one value list shared across dimensions, while type 2 stores one
        // value per entry and dimension.
        const long long values = lookup == 1 ? lookup1Values (entries, dimensions) : (long long) entries * dimensions;
        in.skip (values * valueBits);
    }
    else if (lookup != 0)
    {
        return false;
    }
    return ! in.failed;
}

// A floor's range: 2^rangebits for type 1, 0 for type 0 (which has none); -1 when unreadable.
long floorRange (Bits& in)
{
    const auto type = in.read (16);
    if (type == 0)
    {
        // Type 0 fields and book numbers are passed over; this floor has no range to report.
        in.read (8), in.read (16), in.read (16), in.read (6), in.read (8);
        const auto books = in.read (4) + 1;
        for (long i = 0; i < books; ++i)
            in.read (8);
        return in.failed ? -1 : 0;
    }
    if (type != 1)
        return -1;

    const auto partitions = in.read (5);
    std::vector<long> partitionClass ((size_t) partitions);
    long maxClass = -1;
    for (auto& c : partitionClass)
        maxClass = std::max (maxClass, c = in.read (4));

    // With no partitions, maxClass stays -1 and no class is read.
    std::vector<long> classDimensions ((size_t) (maxClass + 1));
    for (auto& d : classDimensions)
    {
        d = in.read (3) + 1;
        const auto subclasses = in.read (2);
        if (subclasses != 0)
            in.read (8);
        // Each class lists 2^subclasses books of 8 bits.
        for (long j = 0; j < (1L << subclasses); ++j)
            in.read (8);
    }

    in.read (2);
    // rangebits is 4 bits, so a range of up to 2^15. For example, rangeBits 8 gives 256.
    const auto rangeBits = (int) in.read (4);
    for (const auto c : partitionClass)
        for (long j = 0; j < classDimensions[(size_t) c]; ++j)
            in.read (rangeBits);
    return in.failed ? -1 : 1L << rangeBits;
}

bool skipResidue (Bits& in)
{
    if (in.read (16) > 2)
        return false;
    in.read (24), in.read (24), in.read (24);
    const auto classifications = in.read (6) + 1;
    in.read (8);
    std::vector<long> cascade ((size_t) classifications);
    for (auto& c : cascade)
    {
        const auto low = in.read (3);
        // The cascade is a bitmap whose low 3 bits may be followed by 5 high bits. Each set bit
        // adds one 8-bit book.
        c = in.read (1) != 0 ? in.read (5) * 8 + low : low;
    }
    for (const auto c : cascade)
        for (int j = 0; j < 8; ++j)
            if ((c >> j) & 1)
                in.read (8);
    return ! in.failed;
}

// The floor numbers a mapping uses; empty when unreadable.
std::vector<long> mappingFloors (Bits& in, int channels, long floorCount)
{
    if (in.read (16) != 0)
        return {};
    const auto submaps = in.read (1) != 0 ? in.read (4) + 1 : 1;
    // Each coupling step names a magnitude channel and an angle channel.
    if (in.read (1) != 0)
    {
        const auto steps = in.read (8) + 1;
        for (long i = 0; i < 2 * steps; ++i)
            in.read (ilog (channels - 1));
    }
    if (in.read (2) != 0)
        return {};
    // The channel-to-submap mux is present only when there are several submaps.
    if (submaps > 1)
        for (int c = 0; c < channels; ++c)
            in.read (4);

    std::vector<long> floors;
    for (long i = 0; i < submaps; ++i)
    {
        in.read (8);
        // Each submap's middle byte is its floor. A floor number past the floors read is refused.
        floors.push_back (in.read (8));
        in.read (8);
        if (floors.back() >= floorCount)
            return {};
    }
    return in.failed ? std::vector<long>() : floors;
}
} // namespace

bool vorbisFloorsFitBlockSizes (const ogg_packet& setupHeader, int channels, long shortBlock, long longBlock)
{
    Bits in (setupHeader);
    // The packet must be type 5. The next 6 bytes are its signature and are passed over.
    if (in.read (8) != 5)
        return false;
    for (int i = 0; i < 6; ++i)
        in.read (8);

    for (long books = in.read (8) + 1, i = 0; i < books; ++i)
        if (! skipCodebook (in))
            return false;

    for (long times = in.read (6) + 1, i = 0; i < times; ++i)
        if (in.read (16) != 0)
            return false;

    std::vector<long> ranges ((size_t) in.read (6) + 1);
    for (auto& r : ranges)
        if ((r = floorRange (in)) < 0)
            return false;

    for (long residues = in.read (6) + 1, i = 0; i < residues; ++i)
        if (! skipResidue (in))
            return false;

    std::vector<std::vector<long>> mappings ((size_t) in.read (6) + 1);
    for (auto& m : mappings)
        if ((m = mappingFloors (in, channels, (long) ranges.size())).empty())
            return false;

    // Each mode's mapping needs a floor spanning its block's spectrum; no floor spans more than the
    // largest block it serves. (A low-frequency channel may have a narrower floor of its own.)
    std::vector<long> served (ranges.size(), 0);
    for (long modes = in.read (6) + 1, i = 0; i < modes; ++i)
    {
        // The mode's block flag picks the block. Window and transform types follow, then the
        // mapping.
        const auto block = in.read (1) != 0 ? longBlock : shortBlock;
        in.read (16), in.read (16);
        const auto mapping = in.read (8);
        if (in.failed || mapping >= (long) mappings.size())
            return false;

        long widest = 0;
        for (const auto f : mappings[(size_t) mapping])
        {
            served[(size_t) f] = std::max (served[(size_t) f], block);
            widest = std::max (widest, ranges[(size_t) f]);
        }
        // For a 2048 long block, some floor of the mapping must reach 1024. If every floor is type
        // 0, widest stays 0 and the mode passes.
        if (widest > 0 && widest < block / 2)
            return false;
    }

    // A range of 1024 serving only 256-sample short blocks exceeds 128 and is refused.
    for (size_t f = 0; f < ranges.size(); ++f)
        if (served[f] > 0 && ranges[f] > served[f] / 2)
            return false;
    return ! in.failed;
}

} // namespace AudioFileProbe
