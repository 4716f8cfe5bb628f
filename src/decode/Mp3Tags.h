#pragma once

#include <juce_core/juce_core.h>

// The tags that writers put before MPEG audio (ID3v2), after it (ID3v1 and its extension, APEv2, Lyrics3,
// an ID3v2 tag with a footer) and so between a file and one joined after it. Each tag is sized from its own
// header or footer by one function, whichever way it is walked; only those and a Lyrics3 tag's marks are
// read, never anything past the end given.
namespace AudioFileProbe::Mp3Tags
{
// The bytes of the ID3v2 tag whose header ("ID3") or footer ("3DI") is at d (ten bytes), footer included; 0
// when these ten bytes are no such header or footer.
juce::int64 id3v2TagBytes (const juce::uint8* d, const char* mark);

// After the ID3v2 tags that start at `start`, one after another (a second one often carries the pictures),
// and before `end`. Their contents are never read.
juce::int64 afterId3v2Tags (juce::InputStream& in, juce::int64 start, juce::int64 end);

// After the tags that start at `start`, one after another, as writers leave them between a file and one
// joined after it: ID3v2, ID3v1 and its extension, APEv2 with a header, Lyrics3. The walk stops before a
// tag that cannot be sized or whose size runs past `end` (the end of the audio): `start` where it steps
// over none.
juce::int64 afterTags (juce::InputStream& in, juce::int64 start, juce::int64 end);

// Whether the `bytes` bytes at p start a tag that writers append after the audio: ID3v1 (or its
// extension), APEv2 with a header, Lyrics3, or an ID3v2 tag.
bool startsTag (const juce::uint8* p, juce::int64 bytes);

// The tags at the end of the file, up to `end` (ID3v1, Lyrics3, APEv2, an ID3v2 tag with a footer), each
// found from its end back, in any order: the start of the last one found, or `end` when there is none. None
// reaches before `start`.
juce::int64 startOfTrailingTags (juce::InputStream& in, juce::int64 start, juce::int64 end);
} // namespace AudioFileProbe::Mp3Tags
