#include "ChecksumRepair.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace ChecksumRepair
{
namespace
{
// The three checksums are all MSB-first CRCs with no reflection, a zero start and no final inversion.
template <typename Crc, int Bits>
struct MsbFirstCrc
{
    explicit constexpr MsbFirstCrc (Crc polynomial)
    {
        constexpr Crc top = Crc (Crc (1) << (Bits - 1));
        for (unsigned i = 0; i < 256; ++i)
        {
            auto r = Crc (Crc (i) << (Bits - 8));
            for (int k = 0; k < 8; ++k)
                r = (r & top) != 0 ? Crc ((r << 1) ^ polynomial) : Crc (r << 1);
            table[i] = r;
        }
    }

    Crc of (const std::uint8_t* data, size_t size) const
    {
        Crc crc = 0;
        for (size_t i = 0; i < size; ++i)
            crc = Crc ((crc << 8) ^ table[((crc >> (Bits - 8)) ^ data[i]) & 0xff]);
        return crc;
    }

    std::array<Crc, 256> table {};
};

const MsbFirstCrc<std::uint32_t, 32> oggCrc (0x04c11db7u);
const MsbFirstCrc<std::uint8_t, 8> flacHeaderCrc (0x07u);
const MsbFirstCrc<std::uint16_t, 16> flacFrameCrc (0x8005u);

struct FlacHeader
{
    size_t at = 0, length = 0;    // where the frame starts; its header's bytes before the CRC-8
    std::uint64_t number = 0;     // the frame's number, or its first sample's for a variable block size
    std::uint64_t numberStep = 1; // what the number grows by to the next frame
};

std::uint32_t flacBlockSize (int code, const std::uint8_t* extra)
{
    if (code == 1) return 192;
    if (code <= 5) return 576u << (code - 2);
    if (code == 6) return extra[0] + 1u;
    if (code == 7) return (std::uint32_t (extra[0]) << 8 | extra[1]) + 1u;
    return 256u << (code - 8);
}

// The FLAC frame header at data, or nothing when none starts there.
std::optional<FlacHeader> flacHeaderAt (const std::uint8_t* data, size_t available)
{
    if (available < 6 || data[0] != 0xff || (data[1] & 0xfe) != 0xf8)
        return std::nullopt;
    const bool variableBlockSize = (data[1] & 1) != 0;
    const int blockSizeCode = data[2] >> 4, rateCode = data[2] & 15;
    const int channelCode = data[3] >> 4, sampleSizeCode = (data[3] >> 1) & 7;
    if (blockSizeCode == 0 || rateCode == 15 || channelCode > 10 || sampleSizeCode == 3 || (data[3] & 1) != 0)
        return std::nullopt;

    // The number, coded like UTF-8 in up to seven bytes.
    const auto lead = data[4];
    int extra = 0;
    if (lead >= 0x80)
    {
        while (extra < 7 && (lead & (0x40 >> extra)) != 0)
            ++extra;
        if (extra == 0 || extra == 7)
            return std::nullopt;
    }
    FlacHeader header;
    header.length = 5 + (size_t) extra;
    if (header.length + 3 > available)
        return std::nullopt;
    header.number = extra == 0 ? lead : lead & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i)
        header.number = header.number << 6 | (data[4 + i] & 0x3f);

    const size_t blockSizeBytes = blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
    if (header.length + blockSizeBytes + 3 > available)
        return std::nullopt;
    if (variableBlockSize)
        header.numberStep = flacBlockSize (blockSizeCode, data + header.length);
    header.length += blockSizeBytes;
    header.length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (header.length + 3 > available)
        return std::nullopt;
    return header;
}

// Where the audio frames of a FLAC stream start: after "fLaC" and its last metadata block.
std::optional<size_t> flacFramesStart (const std::uint8_t* data, size_t size)
{
    if (size < 4 || std::memcmp (data, "fLaC", 4) != 0)
        return std::nullopt;
    size_t at = 4;
    for (bool last = false; ! last;)
    {
        if (at + 4 > size)
            return std::nullopt;
        last = (data[at] & 0x80) != 0;
        at += 4 + ((size_t) data[at + 1] << 16 | (size_t) data[at + 2] << 8 | data[at + 3]);
    }
    return at <= size ? std::optional<size_t> (at) : std::nullopt;
}
} // namespace

void repairOggPages (std::uint8_t* data, size_t size)
{
    constexpr size_t headerBytes = 27;
    for (size_t at = 0; at + headerBytes <= size;)
    {
        if (std::memcmp (data + at, "OggS", 4) != 0)
        {
            ++at;
            continue;
        }
        const size_t segments = data[at + 26];
        if (at + headerBytes + segments > size)
            return;
        size_t length = headerBytes + segments;
        for (size_t s = 0; s < segments; ++s)
            length += data[at + headerBytes + s];
        if (at + length > size)
            return;

        std::memset (data + at + 22, 0, 4);
        const auto crc = oggCrc.of (data + at, length);
        for (int i = 0; i < 4; ++i)
            data[at + 22 + (size_t) i] = (std::uint8_t) (crc >> (8 * i));
        at += length;
    }
}

void repairFlacFrames (std::uint8_t* data, size_t size)
{
    const auto start = flacFramesStart (data, size);
    if (! start)
        return;

    // A frame header is told from the same bytes inside a frame's data by its CRC-8 or, when a mutation
    // changed it, by its number following the frame before.
    std::vector<FlacHeader> headers;
    std::uint64_t expected = 0;
    for (size_t at = *start; at + 1 < size; ++at)
    {
        auto header = flacHeaderAt (data + at, size - at);
        if (! header || (header->number != expected && flacHeaderCrc.of (data + at, header->length) != data[at + header->length]))
            continue;
        header->at = at;
        headers.push_back (*header);
        expected = header->number + header->numberStep;
        at += header->length + 2; // the CRC-8, and the CRC-16 of a frame without data at the least
    }

    for (size_t i = 0; i < headers.size(); ++i)
    {
        const auto& header = headers[i];
        const size_t end = i + 1 < headers.size() ? headers[i + 1].at : size;
        data[header.at + header.length] = flacHeaderCrc.of (data + header.at, header.length);
        const auto crc = flacFrameCrc.of (data + header.at, end - 2 - header.at);
        data[end - 2] = (std::uint8_t) (crc >> 8);
        data[end - 1] = (std::uint8_t) crc;
    }
}
} // namespace ChecksumRepair
