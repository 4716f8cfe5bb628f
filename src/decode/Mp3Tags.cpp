#include "decode/Mp3Tags.h"

#include <cstring>

namespace AudioFileProbe::Mp3Tags
{
namespace
{
// Files hold no more tags one after another than this, at either end.
constexpr int kMaxTags = 16;

constexpr juce::int64 kId3v1Bytes = 128;
constexpr juce::int64 kExtendedId3v1Bytes = 227; // the extended tag, which the plain one follows
constexpr juce::int64 kApeFooterBytes = 32;      // a header is as large

// Lyrics3: "LYRICSBEGIN", then in version 1 up to 5100 bytes of lyrics and "LYRICSEND"; in version 2
// fields up to a six-digit size of them all and "LYRICS200" (the footer: 15 bytes).
constexpr int kLyricsBeginBytes = 11;
constexpr int kLyrics1MostText = 5100;
constexpr int kLyrics2FooterBytes = 15;
constexpr juce::int64 kLyrics2MostBytes = 999999 + kLyrics2FooterBytes;

// Up to n bytes from pos on, none at or past end, into dest: how many were read.
int readBefore (juce::InputStream& in, juce::int64 pos, juce::int64 end, void* dest, juce::int64 n)
{
    const auto wanted = std::min (n, end - pos);
    return wanted > 0 && pos >= 0 && in.setPosition (pos) ? std::max (0, in.read (dest, (int) wanted)) : 0;
}

// The same, as a block of the bytes read.
juce::MemoryBlock bytesBefore (juce::InputStream& in, juce::int64 pos, juce::int64 end, juce::int64 n)
{
    juce::MemoryBlock m ((size_t) std::max<juce::int64> (0, std::min (n, end - pos)));
    m.setSize ((size_t) readBefore (in, pos, end, m.getData(), (juce::int64) m.getSize()));
    return m;
}

// Whether the `bytes` bytes at d hold `id` at `at`.
bool has (const void* d, juce::int64 bytes, juce::int64 at, const char* id)
{
    const auto n = (juce::int64) std::strlen (id);
    return at >= 0 && at + n <= bytes && std::memcmp (static_cast<const char*> (d) + at, id, (size_t) n) == 0;
}

// The value of n decimal digits, or -1 where one is no digit.
juce::int64 decimalDigits (const juce::uint8* d, int n)
{
    juce::int64 value = 0;
    for (int i = 0; i < n; ++i)
    {
        if (! juce::CharacterFunctions::isDigit ((char) d[i]))
            return -1;
        value = value * 10 + (d[i] - '0');
    }
    return value;
}

// The bytes of the APEv2 tag whose header or footer is at d (32 bytes), or 0: its size counts the items and
// the footer, and flags say whether a header comes first (or is this one).
juce::int64 apeTagBytes (const juce::uint8* d)
{
    const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (d + 12);
    const bool header = (juce::ByteOrder::littleEndianInt (d + 20) & 0xa0000000u) != 0;
    return size >= kApeFooterBytes ? size + (header ? kApeFooterBytes : 0) : 0;
}

// The bytes of the Lyrics3 v2 tag whose footer is at d, footer included; -1 when these are no footer.
juce::int64 lyrics3v2TagBytes (const juce::uint8* d)
{
    const auto size = has (d, kLyrics2FooterBytes, 6, "LYRICS200") ? decimalDigits (d, 6) : -1;
    return size >= kLyricsBeginBytes ? size + kLyrics2FooterBytes : -1;
}

// After the Lyrics3 tag that starts at `start` (with "LYRICSBEGIN"): version 2 up to the first footer whose
// size reaches back to `start`, however many fields it holds; else version 1 up to its end mark. `start`
// where neither ends before `end`.
juce::int64 afterLyrics3 (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    constexpr juce::int64 kPiece = 1 << 14;
    const auto last = std::min (end, start + kLyrics2MostBytes);
    for (auto from = start + kLyricsBeginBytes; from + kLyrics2FooterBytes <= last; from += kPiece)
    {
        // Pieces overlap by a footer less one byte, so that a footer across two is seen in the second.
        const auto piece = bytesBefore (in, from, last, kPiece + kLyrics2FooterBytes - 1);
        const auto* p = static_cast<const juce::uint8*> (piece.getData());
        for (juce::int64 i = 0; i + kLyrics2FooterBytes <= (juce::int64) piece.getSize(); ++i)
            if (p[i + 6] == 'L' && lyrics3v2TagBytes (p + i) == from + i + kLyrics2FooterBytes - start)
                return from + i + kLyrics2FooterBytes;
    }

    const auto text = bytesBefore (in, start, end, kLyricsBeginBytes + kLyrics1MostText + 9);
    for (juce::int64 i = kLyricsBeginBytes; i + 9 <= (juce::int64) text.getSize(); ++i)
        if (has (text.getData(), (juce::int64) text.getSize(), i, "LYRICSEND"))
            return start + i + 9;
    return start;
}
} // namespace

juce::int64 id3v2TagBytes (const juce::uint8* d, const char* mark)
{
    if (std::memcmp (d, mark, 3) != 0 || d[4] == 0xff || ((d[6] | d[7] | d[8] | d[9]) & 0x80) != 0)
        return 0;
    const auto size = (juce::int64) d[6] << 21 | (juce::int64) d[7] << 14 | (juce::int64) d[8] << 7 | (juce::int64) d[9];
    return 10 + size + ((d[5] & 0x10) != 0 ? 10 : 0);
}

juce::int64 afterId3v2Tags (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    juce::uint8 d[10];
    for (int tags = 0; tags < kMaxTags && readBefore (in, start, end, d, 10) == 10; ++tags)
    {
        const auto bytes = id3v2TagBytes (d, "ID3");
        if (bytes == 0)
            break;
        start += bytes;
    }
    return start;
}

juce::int64 afterTags (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    for (int tags = 0; tags < kMaxTags; ++tags)
    {
        juce::uint8 d[32] = {};
        const auto got = readBefore (in, start, end, d, 32);
        auto next = start;
        if (got >= 10 && id3v2TagBytes (d, "ID3") > 0)
            next = start + id3v2TagBytes (d, "ID3");
        else if (has (d, got, 0, "TAG+"))
            next = start + kExtendedId3v1Bytes;
        else if (has (d, got, 0, "TAG"))
            next = start + kId3v1Bytes;
        else if (got == 32 && has (d, got, 0, "APETAGEX") && (juce::ByteOrder::littleEndianInt (d + 20) & 0x20000000u) != 0)
            next = start + apeTagBytes (d); // a header
        else if (has (d, got, 0, "LYRICSBEGIN"))
            next = afterLyrics3 (in, start, end);
        if (next == start || next > end)
            break;
        start = next;
    }
    return start;
}

bool startsTag (const juce::uint8* p, juce::int64 bytes)
{
    return has (p, bytes, 0, "TAG") || has (p, bytes, 0, "APETAGEX") || has (p, bytes, 0, "LYRICSBEGIN")
        || (bytes >= 10 && id3v2TagBytes (p, "ID3") > 0);
}

juce::int64 startOfTrailingTags (juce::InputStream& in, juce::int64 start, juce::int64 end)
{
    const auto u8 = [] (const juce::MemoryBlock& m) { return static_cast<const juce::uint8*> (m.getData()); };
    const auto marked = [&in, &end] (juce::int64 at, const char* id)
    {
        char d[16] = {};
        const auto n = (juce::int64) std::strlen (id);
        return readBefore (in, at, end, d, n) == n && std::memcmp (d, id, (size_t) n) == 0;
    };

    // A file made of nothing but small tags is not walked tag by tag.
    for (int tags = 0; tags < kMaxTags; ++tags)
    {
        juce::int64 tagStart = -1;

        if (end - start >= kId3v1Bytes && marked (end - kId3v1Bytes, "TAG"))
            tagStart = end - kId3v1Bytes;

        if (tagStart < 0 && end - start >= kApeFooterBytes)
            if (const auto footer = bytesBefore (in, end - kApeFooterBytes, end, kApeFooterBytes); has (footer.getData(), (juce::int64) footer.getSize(), 0, "APETAGEX"))
                if (const auto bytes = apeTagBytes (u8 (footer)); bytes > 0 && end - bytes >= start)
                    tagStart = end - bytes;

        if (tagStart < 0 && end - start >= 20)
            if (const auto footer = bytesBefore (in, end - 10, end, 10); footer.getSize() == 10)
                if (const auto bytes = id3v2TagBytes (u8 (footer), "3DI"); bytes > 0 && end - bytes >= start && marked (end - bytes, "ID3"))
                    tagStart = end - bytes;

        if (tagStart < 0 && end - start >= kLyrics2FooterBytes + kLyricsBeginBytes)
        {
            const auto tail = bytesBefore (in, end - kLyrics2FooterBytes, end, kLyrics2FooterBytes);
            const bool read = tail.getSize() == kLyrics2FooterBytes;
            if (const auto bytes = read ? lyrics3v2TagBytes (u8 (tail)) : -1; bytes > 0)
            {
                if (end - bytes >= start && marked (end - bytes, "LYRICSBEGIN"))
                    tagStart = end - bytes;
            }
            else if (read && has (tail.getData(), kLyrics2FooterBytes, 6, "LYRICSEND"))
            {
                const auto from = std::max (start, end - 9 - kLyrics1MostText - kLyricsBeginBytes);
                const auto text = bytesBefore (in, from, end - 9, end - 9 - from);
                for (auto i = (juce::int64) text.getSize() - kLyricsBeginBytes; i >= 0 && tagStart < 0; --i)
                    if (has (text.getData(), (juce::int64) text.getSize(), i, "LYRICSBEGIN"))
                        tagStart = from + i;
            }
        }

        if (tagStart < 0)
            break;
        end = tagStart;
    }
    return end;
}
} // namespace AudioFileProbe::Mp3Tags
