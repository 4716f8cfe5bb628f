// The first bytes of every format the decoder reads, to tell a damaged audio file from a file that
// never was one (a text file renamed, an empty file).
#include "decode/AudioFileProbe.h"

#include <cstring>

namespace AudioFileProbe
{
bool startsWithAudioHeader (juce::InputStream& in)
{
    char b[12] = {};
    in.setPosition (0);
    const auto got = in.read (b, (int) sizeof (b));
    const auto is = [&] (int at, const char* tag) { return got >= at + 4 && std::memcmp (b + at, tag, 4) == 0; };

    const bool riff = (is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE");
    const bool form = is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"));
    const bool id3 = got >= 3 && std::memcmp (b, "ID3", 3) == 0;
    const bool mpegSync = got >= 2 && (juce::uint8) b[0] == 0xff && ((juce::uint8) b[1] & 0xe0) == 0xe0;

    return riff || form || is (0, "fLaC") || is (0, "OggS") || id3 || mpegSync;
}
} // namespace AudioFileProbe
