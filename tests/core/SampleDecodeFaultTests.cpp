// Files that are damaged, cut short, oddly encoded, chained or hostile, and MP3 files at the low MPEG-2 and
// 2.5 rates: the decoder returns the audio the file really holds, or nothing with a reason, never silence.
#include "TestAudioFiles.h"
#include "decode/AudioFileProbe.h"
#include "sound/SampleBank.h"

#include "../support/DecodeResultCheck.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

using namespace TestAudio;
namespace Text = AudioFileProbe::Text;

namespace
{
// Two tones per channel whose level steps every eighth of a second: easy to line up, never silent.
juce::AudioBuffer<float> tones (int channels, int frames, double rate)
{
    juce::AudioBuffer<float> b (channels, frames);
    const int step = juce::jmax (1, (int) (rate / 8.0));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * (c + 1) * i / rate)
                                        * ((i / step) % 2 == 0 ? 1.0 : 0.3)));
    return b;
}

// Root-mean-square difference between the decoded audio from frame `offset` on and the source.
float rmsError (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<float>& source, int offset, int frames)
{
    double sum = 0.0;
    for (int c = 0; c < source.getNumChannels(); ++c)
        for (int i = 0; i < frames; ++i)
        {
            const double d = decoded.getSample (c, offset + i) - source.getSample (c, i);
            sum += d * d;
        }
    return (float) std::sqrt (sum / (frames * source.getNumChannels()));
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& b, size_t n) { return juce::MemoryBlock (b.getData(), juce::jmin (n, b.getSize())); }

size_t offsetOf (const juce::MemoryBlock& b, const char* what)
{
    const auto s = std::string (static_cast<const char*> (b.getData()), b.getSize());
    return s.find (what);
}

juce::MemoryBlock pcm16 (const juce::AudioBuffer<float>& source, bool bigEndian)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < source.getNumSamples(); ++i)
        for (int c = 0; c < source.getNumChannels(); ++c)
        {
            const auto v = (short) juce::roundToInt (source.getSample (c, i) * 32767.0f);
            if (bigEndian)
                out.writeShortBigEndian (v);
            else
                out.writeShort (v);
        }
    return out.getMemoryBlock();
}

// While it lives, this process's address space is limited to `bytes`, unless it already uses more or
// runs under AddressSanitizer, which reserves terabytes for its shadow memory before main.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit (rlim_t bytes)
    {
       #if ! defined (__SANITIZE_ADDRESS__)
        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        getrlimit (RLIMIT_AS, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        active = pages > 0 && (rlim_t) pages * (rlim_t) getpagesize() < bytes / 2 && setrlimit (RLIMIT_AS, &limit) == 0;
       #endif
    }
    ~AddressSpaceLimit()
    {
        if (active)
            setrlimit (RLIMIT_AS, &previous);
    }
    bool isActive() const { return active; }

private:
    rlimit previous {};
    bool active = false;
};
} // namespace

//==============================================================================
// MPEG-2 and 2.5 frames hold 576 frames, not 1152: the whole file decodes, at its true length, in line
// with the audio that was encoded (the encoder's delay and padding are taken off).
TEST (SampleDecodeFaults, LowRateMp3DecodesToTheLengthAndContentOfItsSource)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 44100.0 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s)");
            const int frames = (int) (rate * 2.0);
            const auto source = tones (channels, frames, rate);
            const auto mp3 = encodeMp3 (scratch, source, rate, "tone", rate > 24000.0 ? "-b 128" : "-b 64"); // kept at its rate, with room for the Info tag
            ASSERT_TRUE (mp3.existsAsFile());

            const auto decoded = Engine::decodeSampleFile (mp3);
            ASSERT_NE (decoded.data, nullptr) << decoded.error;
            EXPECT_EQ (decoded.data->sampleRate, rate);
            ASSERT_EQ (decoded.data->buffer.getNumChannels(), channels);
            ASSERT_EQ (decoded.data->buffer.getNumSamples(), frames);
            EXPECT_LT (rmsError (decoded.data->buffer, source, 0, frames), 0.03f);
        }
}

// Without an Info tag there is no record of the encoder's delay: every frame the file holds is decoded,
// the audio sitting after the codec's usual delay of 1105 frames.
TEST (SampleDecodeFaults, Mp3WithoutInfoTagKeepsEveryFrame)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const double rate = 22050.0;
    const int frames = 44100;
    const auto source = tones (2, frames, rate);
    const auto mp3 = encodeMp3 (scratch, source, rate, "untagged", "-t");
    ASSERT_TRUE (mp3.existsAsFile());

    const auto decoded = Engine::decodeSampleFile (mp3);
    ASSERT_NE (decoded.data, nullptr) << decoded.error;
    const int length = decoded.data->buffer.getNumSamples();
    EXPECT_EQ (length % 576, 0);
    EXPECT_GE (length, frames + 1105);
    EXPECT_LT (length, frames + 1105 + 2 * 576);
    EXPECT_LT (rmsError (decoded.data->buffer, source, 1105, frames), 0.03f);
}

TEST (SampleDecodeFaults, Mp3AfterALargeId3TagDecodesAsWithoutIt)
{
    if (! haveLame())
        GTEST_SKIP() << "no lame encoder on PATH";

    ScratchDir scratch;
    const auto mp3 = encodeMp3 (scratch, tones (2, 44100, 44100.0), 44100.0, "bare");
    ASSERT_TRUE (mp3.existsAsFile());
    const auto bare = Engine::decodeSampleFile (mp3);
    ASSERT_NE (bare.data, nullptr) << bare.error;

    // An ID3v2 tag of 9 MiB (cover art, say), its size in the tag's seven-bit digits.
    constexpr int tagBytes = 9 << 20;
    juce::MemoryOutputStream tagged;
    tagged.write ("ID3\x03\0\0", 6);
    for (const int shift : { 21, 14, 7, 0 })
        tagged.writeByte ((char) ((tagBytes >> shift) & 0x7f));
    tagged.writeRepeatedByte (0, (size_t) tagBytes);
    juce::MemoryBlock body;
    ASSERT_TRUE (mp3.loadFileAsData (body));
    tagged.write (body.getData(), body.getSize());
    const auto taggedFile = scratch.file ("tagged.mp3");
    ASSERT_TRUE (writeBytes (taggedFile, tagged.getMemoryBlock()));

    const auto decoded = Engine::decodeSampleFile (taggedFile);
    ASSERT_NE (decoded.data, nullptr) << decoded.error;
    ASSERT_EQ (decoded.data->buffer.getNumSamples(), bare.data->buffer.getNumSamples());
    EXPECT_LT (rmsError (decoded.data->buffer, bare.data->buffer, 0, bare.data->buffer.getNumSamples()), 1.0e-6f);
}

//==============================================================================
// Every format cut right after its header holds no audio; cut in the middle of its audio it gives the
// audio up to the cut (what a player plays), never padded with silence to the length the header claimed.
TEST (SampleDecodeFaults, FilesCutShortGiveTheAudioTheyHoldOrNothing)
{
    ScratchDir scratch;
    const double rate = 44100.0;
    const int frames = 88200;
    const auto source = tones (2, frames, rate);

    struct Case
    {
        const char* extension;
        std::unique_ptr<juce::AudioFormat> format; // null: MP3 made by lame
        const char* audioChunk;                    // header cut: where this chunk's audio starts, else 100 bytes in
        size_t audioChunkHeader;
        bool lossless;
    };
    Case cases[] = {
        { ".wav", std::make_unique<juce::WavAudioFormat>(), "data", 8, true },
        { ".aiff", std::make_unique<juce::AiffAudioFormat>(), "SSND", 16, true },
        { ".flac", std::make_unique<juce::FlacAudioFormat>(), nullptr, 0, true },
        { ".ogg", std::make_unique<juce::OggVorbisAudioFormat>(), nullptr, 0, false },
        { ".mp3", nullptr, nullptr, 0, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        auto full = scratch.file (juce::String ("full") + c.extension);
        if (c.format != nullptr)
            ASSERT_TRUE (writeWithFormat (*c.format, full, source, rate, 16, juce::String (c.extension) == ".ogg" ? 6 : 0));
        else if (haveLame())
            full = encodeMp3 (scratch, source, rate, "full");
        else
            continue;

        const auto bytes = bytesOf (full);
        const auto headerEnd = c.audioChunk != nullptr ? offsetOf (bytes, c.audioChunk) + c.audioChunkHeader : (size_t) 100;

        auto headerOnly = scratch.file (juce::String ("header-only") + c.extension);
        ASSERT_TRUE (writeBytes (headerOnly, firstBytes (bytes, headerEnd)));
        const auto none = Engine::decodeSampleFile (headerOnly);
        EXPECT_EQ (none.data, nullptr);
        EXPECT_FALSE (none.error.isEmpty());
        if (c.audioChunk != nullptr || juce::String (c.extension) == ".flac")
            EXPECT_EQ (none.error, Text::noAudio);

        auto cut = scratch.file (juce::String ("cut") + c.extension);
        ASSERT_TRUE (writeBytes (cut, firstBytes (bytes, bytes.getSize() * 6 / 10)));
        const auto part = Engine::decodeSampleFile (cut);
        ASSERT_NE (part.data, nullptr) << part.error;
        const auto& audio = part.data->buffer;
        EXPECT_GT (audio.getNumSamples(), frames / 4); // a lossy stream loses its last, incomplete page or frame
        EXPECT_LT (audio.getNumSamples(), frames * 7 / 10);
        EXPECT_GT (audio.getRMSLevel (0, audio.getNumSamples() - 64, 64), 0.05f); // the cut is not silence

        if (c.lossless)
            EXPECT_LT (rmsError (audio, source, 0, audio.getNumSamples()), 1.0e-4f);
    }
}

// Random bytes behind every extension: no format finds audio in them, and each says so.
TEST (SampleDecodeFaults, RandomBytesAreRefusedWithAReason)
{
    ScratchDir scratch;
    juce::Random random (99);
    juce::MemoryBlock noise (20000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    for (const char* name : { "noise.wav", "noise.aiff", "noise.flac", "noise.ogg", "noise.mp3" })
    {
        auto file = scratch.file (name);
        ASSERT_TRUE (writeBytes (file, noise));
        const auto result = Engine::decodeSampleFile (file);
        EXPECT_EQ (result.data, nullptr) << name;
        EXPECT_FALSE (result.error.isEmpty()) << name;
    }
}

// Sample layouts the readers would read as silence (or garbage) are refused by name.
TEST (SampleDecodeFaults, OddSampleFormatsAreRefusedByName)
{
    ScratchDir scratch;
    const juce::MemoryBlock samples (4000, true);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String error;
    };
    const Case cases[] = {
        { "12-bit.wav", riffFile ({ { "fmt ", fmtBody (1, 1, 44100, 12) }, { "data", samples } }), Text::unsupportedBits (12) },
        { "15-bit.wav", riffFile ({ { "fmt ", fmtBody (1, 2, 44100, 15) }, { "data", samples } }), Text::unsupportedBits (15) },
        { "17-bit.wav", riffFile ({ { "fmt ", fmtBody (1, 1, 44100, 17) }, { "data", samples } }), Text::unsupportedBits (17) },
        { "20-bit.wav", riffFile ({ { "fmt ", fmtBody (1, 2, 48000, 20) }, { "data", samples } }), Text::unsupportedBits (20) },
        { "64-bit.wav", riffFile ({ { "fmt ", fmtBody (1, 1, 44100, 64) }, { "data", samples } }), Text::unsupportedBits (64) },
        { "adpcm.wav", riffFile ({ { "fmt ", fmtBody (2, 1, 44100, 4) }, { "data", samples } }), Text::unsupportedEncoding },
        { "12-bit.aiff", aiffFile ({ { "COMM", commBody (1, 1000, 12, 44100) }, { "SSND", ssndBody (samples) } }), Text::unsupportedBits (12) },
        { "20-bit.aiff", aiffFile ({ { "COMM", commBody (2, 600, 20, 44100) }, { "SSND", ssndBody (samples) } }), Text::unsupportedBits (20) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes));
        const auto result = Engine::decodeSampleFile (file);
        EXPECT_EQ (result.data, nullptr);
        EXPECT_EQ (result.error, c.error);
    }

    // The same builders with whole-byte samples decode: the refusals above are about the layout alone.
    const auto fine = scratch.file ("16-bit.aiff");
    ASSERT_TRUE (writeBytes (fine, aiffFile ({ { "COMM", commBody (2, 1000, 16, 44100) }, { "SSND", ssndBody (samples) } })));
    const auto decoded = Engine::decodeSampleFile (fine);
    ASSERT_NE (decoded.data, nullptr) << decoded.error;
    EXPECT_EQ (decoded.data->buffer.getNumSamples(), 1000);
}

//==============================================================================
// Chunks before the audio that claim more than the file holds are refused: a small file claiming 2 GiB
// costs neither gigabytes nor seconds, also with the address space limited to 2 GiB, where an allocation
// of the claimed size would fail. After the audio, such a chunk only ends the file, and metadata of any
// size is stepped over: those files decode in full under the same limit.
TEST (SampleDecodeFaults, ChunksClaimingHugeSizesBeforeTheAudioAreRefused)
{
    ScratchDir scratch;
    const auto source = tones (2, 4000, 44100.0);
    const auto wavFmt = Chunk { "fmt ", fmtBody (1, 2, 44100, 16) };
    const auto wavData = Chunk { "data", pcm16 (source, false) };
    const auto aiffComm = Chunk { "COMM", commBody (2, 4000, 16, 44100) };
    const auto aiffData = Chunk { "SSND", ssndBody (pcm16 (source, true)) };
    const juce::MemoryBlock small (64, true);
    const juce::int64 twoGiB = 0x7ffffff0;

    juce::MemoryOutputStream ds64;
    ds64.writeInt64 (0x7fffffffffffll); // RIFF size
    ds64.writeInt64 ((juce::int64) wavData.body.getSize());
    ds64.writeInt64 (4000);
    ds64.writeInt (0);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String error; // empty: decodes in full
    };
    std::vector<Case> cases;
    for (const char* id : { "bext", "smpl", "cue ", "inst", "iXML", "axml", "Trkn", "LIST", "junk" })
    {
        cases.push_back ({ id, riffFile ({ wavFmt, { id, small, twoGiB }, wavData }), Text::chunkPastEnd });
        cases.push_back ({ id, riffFile ({ wavFmt, wavData, { id, small, twoGiB } }), {} });
    }
    juce::MemoryOutputStream adtl;
    adtl.write ("adtl", 4);
    adtl.write ("labl", 4);
    adtl.writeInt ((int) twoGiB);
    adtl.writeInt (1);
    cases.push_back ({ "LIST/adtl label", riffFile ({ wavFmt, { "LIST", adtl.getMemoryBlock() }, wavData }), {} });
    cases.push_back ({ "RF64 bext", riffFile ({ { "ds64", ds64.getMemoryBlock() }, wavFmt, { "bext", small, twoGiB }, wavData }, "RF64"),
                       Text::chunkPastEnd });
    juce::MemoryOutputStream impossibleDs64; // a sound data size near the int64 limit
    impossibleDs64.writeInt64 (0x7fffffffffffll);
    impossibleDs64.writeInt64 (0x7ffffffffffffff0ll);
    impossibleDs64.writeInt64 (4000);
    impossibleDs64.writeInt (0);
    cases.push_back ({ "RF64 data size", riffFile ({ { "ds64", impossibleDs64.getMemoryBlock() }, wavFmt, wavData }, "RF64"),
                       Text::damaged });
    for (const char* id : { "INST", "cate", "MARK", "COMT" })
    {
        cases.push_back ({ id, aiffFile ({ aiffComm, { id, small, twoGiB }, aiffData }), Text::chunkPastEnd });
        cases.push_back ({ id, aiffFile ({ aiffComm, aiffData, { id, small, twoGiB } }), {} });
    }

    // Metadata chunks the file really holds, larger than any real one.
    const juce::MemoryBlock huge ((size_t) (16 << 20) + 2, true);
    cases.push_back ({ "17 MiB bext", riffFile ({ wavFmt, { "bext", huge }, wavData }), {} });
    cases.push_back ({ "17 MiB INST", aiffFile ({ aiffComm, { "INST", huge }, aiffData }), {} });
    cases.push_back ({ "RF64 with bext", riffFile ({ { "ds64", ds64.getMemoryBlock() }, wavFmt, { "bext", small }, wavData }, "RF64"), {} });

    std::vector<juce::File> files;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const bool aiff = cases[i].bytes.getSize() > 4 && std::memcmp (cases[i].bytes.getData(), "FORM", 4) == 0;
        files.push_back (scratch.file ("case" + juce::String ((int) i) + (aiff ? ".aiff" : ".wav")));
        ASSERT_TRUE (writeBytes (files.back(), cases[i].bytes));
    }

    const AddressSpaceLimit limit (rlim_t (2) << 30);
    if (! limit.isActive())
        std::cout << "(address space not limited: sanitizer build or a large process)\n";

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (juce::String (cases[i].name) + (cases[i].error.isEmpty() ? ", decodes" : ", refused"));
        const auto result = Engine::decodeSampleFile (files[i]);
        EXPECT_EQ (result.error, cases[i].error);
        if (cases[i].error.isNotEmpty())
        {
            EXPECT_EQ (result.data, nullptr);
        }
        else
        {
            ASSERT_NE (result.data, nullptr);
            ASSERT_EQ (result.data->buffer.getNumSamples(), 4000);
            EXPECT_LT (rmsError (result.data->buffer, source, 0, 4000), 1.0e-4f);
        }
    }
}

//==============================================================================
namespace
{
const juce::File damagedFixtures = juce::File (TOLVO_FIXTURES_DIR).getChildFile ("damaged");

struct OggPage
{
    size_t offset, bytes;
};

std::vector<OggPage> oggPages (const juce::MemoryBlock& file)
{
    std::vector<OggPage> pages;
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    auto* buffer = ogg_sync_buffer (&sync, (long) file.getSize());
    std::memcpy (buffer, file.getData(), file.getSize());
    ogg_sync_wrote (&sync, (long) file.getSize());
    ogg_page page;
    size_t offset = 0;
    for (long n; (n = ogg_sync_pageseek (&sync, &page)) != 0; offset += (size_t) std::abs (n))
        if (n > 0)
            pages.push_back ({ offset, (size_t) n });
    ogg_sync_clear (&sync);
    return pages;
}

// The file with one page's granule position replaced, its checksum made right again.
juce::MemoryBlock withGranule (const juce::MemoryBlock& file, size_t pageIndex, juce::int64 granule)
{
    auto edited = file;
    const auto at = oggPages (file).at (pageIndex);
    auto* bytes = static_cast<unsigned char*> (edited.getData()) + at.offset;
    for (int i = 0; i < 8; ++i)
        bytes[6 + i] = (unsigned char) ((juce::uint64) granule >> (8 * i));
    ogg_page page;
    page.header = bytes;
    page.header_len = 27 + bytes[26];
    page.body = bytes + page.header_len;
    page.body_len = (long) at.bytes - page.header_len;
    ogg_page_checksum_set (&page);
    return edited;
}

juce::int64 granuleOf (const juce::MemoryBlock& file, size_t pageIndex)
{
    const auto* bytes = static_cast<const unsigned char*> (file.getData()) + oggPages (file).at (pageIndex).offset;
    juce::uint64 g = 0;
    for (int i = 7; i >= 0; --i)
        g = (g << 8) | bytes[6 + i];
    return (juce::int64) g;
}

juce::MemoryBlock oggBytes (const ScratchDir& scratch, const juce::AudioBuffer<float>& source, double rate)
{
    const auto file = scratch.file ("made.ogg");
    juce::OggVorbisAudioFormat ogg;
    EXPECT_TRUE (writeWithFormat (ogg, file, source, rate, 16, 4));
    return bytesOf (file);
}

// What the framework's own reader makes of the whole file, unguarded.
juce::AudioBuffer<float> frameworkDecode (const juce::File& file)
{
    juce::OggVorbisAudioFormat ogg;
    std::unique_ptr<juce::AudioFormatReader> reader (ogg.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> out ((int) std::min (2u, reader->numChannels), (int) reader->lengthInSamples);
    reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    return out;
}

void expectSameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << ", frame " << i;
}

Engine::DecodeResult decodeBytes (const ScratchDir& scratch, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeBytes (file, bytes));
    return Engine::decodeSampleFile (file);
}

// A file's real bytes followed by a tail that exists only as a length (filled with one byte value),
// counting the bytes read.
class TailedStream : public juce::InputStream
{
public:
    TailedStream (const juce::MemoryBlock& head, juce::int64 tailBytes, char fill)
        : data (head), tail (tailBytes), fillByte (fill) {}

    juce::int64 getTotalLength() override { return (juce::int64) data.getSize() + tail; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit<juce::int64> (0, getTotalLength(), p);
        return true;
    }
    int read (void* dest, int bytes) override
    {
        const auto n = (int) std::min<juce::int64> (bytes, getTotalLength() - position);
        auto* out = static_cast<char*> (dest);
        for (int i = 0; i < n; ++i, ++position)
            out[i] = position < (juce::int64) data.getSize() ? static_cast<const char*> (data.getData())[position] : fillByte;
        bytesRead += n;
        return n;
    }

    juce::int64 bytesRead = 0;

private:
    juce::MemoryBlock data;
    juce::int64 tail, position = 0;
    char fillByte;
};
} // namespace

// Two Ogg Vorbis files joined end to end (stereo then mono, and the other way round): the first stream
// alone is decoded, sample for sample as the framework reads that file on its own.
TEST (SampleDecodeFaults, ChainedOggDecodesItsFirstStreamOnly)
{
    ScratchDir scratch;
    const auto stereo = oggBytes (scratch, tones (2, 44100, 44100.0), 44100.0);
    const auto mono = oggBytes (scratch, tones (1, 64000, 32000.0), 32000.0);

    for (const auto& [first, second] : { std::pair (stereo, mono), std::pair (mono, stereo) })
    {
        const auto alone = scratch.file ("alone.ogg");
        ASSERT_TRUE (writeBytes (alone, first));
        const auto expected = frameworkDecode (alone);
        ASSERT_GT (expected.getNumSamples(), 0);

        const auto single = Engine::decodeSampleFile (alone);
        ASSERT_NE (single.data, nullptr) << single.error;
        expectSameAudio (single.data->buffer, expected);

        const auto chained = decodeBytes (scratch, "chained.ogg", joined ({ first, second }));
        ASSERT_NE (chained.data, nullptr) << chained.error;
        EXPECT_EQ (chained.data->sampleRate, single.data->sampleRate);
        expectSameAudio (chained.data->buffer, expected);
    }
}

// A stream longer than 30 s is read only as far as its first 30 s, which come out as the framework
// reads them from the whole file.
TEST (SampleDecodeFaults, LongOggIsReadOnlyAsFarAsItsFirstThirtySeconds)
{
    ScratchDir scratch;
    const double rate = 8000.0;
    const auto bytes = oggBytes (scratch, tones (1, (int) (rate * 40.0), rate), rate);
    const auto file = scratch.file ("long.ogg");
    ASSERT_TRUE (writeBytes (file, bytes));

    TailedStream counted (bytes, 0, 0);
    const auto layout = AudioFileProbe::probeOgg (counted, Engine::kMaxDecodeSeconds, Engine::kMaxDecodedFrames);
    EXPECT_TRUE (layout.error.isEmpty()) << layout.error;
    EXPECT_LT (layout.readerBytes, (juce::int64) bytes.getSize() * 8 / 10);

    const auto decoded = Engine::decodeSampleFile (file);
    ASSERT_NE (decoded.data, nullptr) << decoded.error;
    const auto whole = frameworkDecode (file);
    ASSERT_EQ (decoded.data->buffer.getNumSamples(), (int) (rate * 30.0));
    juce::AudioBuffer<float> firstThirty (1, decoded.data->buffer.getNumSamples());
    firstThirty.copyFrom (0, 0, whole, 0, 0, firstThirty.getNumSamples());
    expectSameAudio (decoded.data->buffer, firstThirty);
}

// The last granule position says how much of the last packet is audio; when it claims more than the
// stream holds (up to the largest integer) the audio's own length stands, never 30 s of padding.
TEST (SampleDecodeFaults, OggLengthComesFromItsAudioNotFromADamagedLastPosition)
{
    ScratchDir scratch;
    const auto bytes = oggBytes (scratch, tones (2, 30000, 44100.0), 44100.0);
    const auto pages = oggPages (bytes);
    const auto last = pages.size() - 1;
    const auto intact = decodeBytes (scratch, "intact.ogg", bytes);
    ASSERT_NE (intact.data, nullptr) << intact.error;
    EXPECT_EQ (intact.data->buffer.getNumSamples(), 30000);

    for (const auto granule : { granuleOf (bytes, last) + 1, granuleOf (bytes, last) + 100000, std::numeric_limits<juce::int64>::max() })
    {
        SCOPED_TRACE (granule);
        const auto damaged = decodeBytes (scratch, "damaged.ogg", withGranule (bytes, last, granule));
        ASSERT_NE (damaged.data, nullptr) << damaged.error;
        const auto& audio = damaged.data->buffer;
        ASSERT_GE (audio.getNumSamples(), 30000);
        EXPECT_LT (audio.getNumSamples(), 30000 + 2048); // the encoder's padding in the last packet
        EXPECT_LT (rmsError (audio, intact.data->buffer, 0, 30000), 1.0e-6f);
    }
}

// Whatever follows the audio (64 MB of it here) is never read: the probes stop within a few megabytes of
// the last page or frame even before a tail of 5 GiB, and the decoded audio is that of the file alone.
TEST (SampleDecodeFaults, DataAfterTheAudioIsNotRead)
{
    ScratchDir scratch;
    const auto source = tones (2, 44100, 44100.0);
    const auto oggFile = scratch.file ("tone.ogg");
    const auto flacFile = scratch.file ("tone.flac");
    juce::OggVorbisAudioFormat ogg;
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeWithFormat (ogg, oggFile, source, 44100.0, 16, 4));
    ASSERT_TRUE (writeWithFormat (flac, flacFile, source, 44100.0, 16));

    for (const auto& [file, fill] : { std::pair (oggFile, 'x'), std::pair (flacFile, '\0') })
    {
        SCOPED_TRACE (file.getFileName());
        const auto bytes = bytesOf (file);
        const bool isOgg = file == oggFile;
        const auto probe = [isOgg] (juce::InputStream& in)
        {
            return isOgg ? AudioFileProbe::probeOgg (in, Engine::kMaxDecodeSeconds, Engine::kMaxDecodedFrames)
                         : AudioFileProbe::probeFlac (in, Engine::kMaxDecodeSeconds, Engine::kMaxDecodedFrames);
        };

        TailedStream plain (bytes, 0, fill), tailed (bytes, (juce::int64) 5 << 30, fill);
        const auto expected = probe (plain);
        const auto found = probe (tailed);
        EXPECT_TRUE (found.error.isEmpty()) << found.error;
        EXPECT_EQ (found.frames, expected.frames);
        EXPECT_LT (tailed.bytesRead, (juce::int64) bytes.getSize() + (8 << 20));

        const auto alone = Engine::decodeSampleFile (file);
        ASSERT_NE (alone.data, nullptr) << alone.error;
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            juce::MemoryBlock megabyte (1 << 20);
            megabyte.fillWith ((juce::uint8) fill);
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (out.write (megabyte.getData(), megabyte.getSize()));
        }
        const auto withTail = Engine::decodeSampleFile (file);
        ASSERT_NE (withTail.data, nullptr) << withTail.error;
        expectSameAudio (withTail.data->buffer, alone.data->buffer);
    }
}

// Hostile files, each refused with its reason before a framework reader can crash, hang or mislead on it:
// the smallest reproducers found, kept under tests/fixtures/damaged or built here byte by byte. The MP3 one
// is read by libmpg123 now, which decodes it.
TEST (SampleDecodeFaults, HostileFilesAreRefusedWithTheirReason)
{
    ScratchDir scratch;
    const auto ogg = oggBytes (scratch, tones (2, 176400, 44100.0), 44100.0);
    const auto pages = oggPages (ogg);
    ASSERT_GE (pages.size(), 6u);
    const auto page = [&ogg, &pages] (size_t i) { return juce::MemoryBlock (static_cast<const char*> (ogg.getData()) + pages[i].offset, pages[i].bytes); };
    juce::MemoryBlock withoutPage4, withJunkAfterPage3;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        if (i != 4)
            withoutPage4.append (page (i).getData(), pages[i].bytes);
        withJunkAfterPage3.append (page (i).getData(), pages[i].bytes);
        if (i == 3)
            withJunkAfterPage3.append ("not a page, only a few words", 28);
    }

    const auto aiffSamples = ssndBody (juce::MemoryBlock (4000, true));
    const juce::MemoryBlock pcm (4000, true);

    struct Case
    {
        juce::String name;
        juce::MemoryBlock bytes;
        juce::String error;
    };
    std::vector<Case> cases {
        // Codebooks that fail to build: the decoder divided by zero on its second try.
        { "setup-codebooks.ogg", bytesOf (damagedFixtures.getChildFile ("ogg-setup-codebooks.ogg")), Text::damaged },
        { "position-off-by-one.ogg", withGranule (ogg, 3, granuleOf (ogg, 3) + 1), Text::damaged },
        { "first-position-absurd.ogg", withGranule (ogg, 2, std::numeric_limits<juce::int64>::max()), Text::damaged },
        { "page-missing.ogg", withoutPage4, Text::damaged },
        { "junk-between-pages.ogg", withJunkAfterPage3, Text::damaged },
        { "100-hz.aiff", aiffFile ({ { "COMM", commBody (1, 2000, 16, 100) }, { "SSND", aiffSamples } }), "The file's sample rate is too low" },
    };
    for (const juce::uint32 rate : { 1u, 7u, 100u, 999u })
        cases.push_back ({ juce::String (rate) + "-hz.wav", rawWav (1, 1, rate, 16, pcm, (juce::uint32) pcm.getSize()), "The file's sample rate is too low" });
    // No rate at all: zero, or an AIFF's 80-bit rate negative, not a number or infinite.
    cases.push_back ({ "0-hz.wav", rawWav (1, 1, 0, 16, pcm, (juce::uint32) pcm.getSize()), "The file's sample rate is not valid" });
    const std::pair<const char*, const char*> aiffRates[] {
        { "0", "\0\0\0\0\0\0\0\0\0\0" },
        { "minus-44100", "\xc0\x0e\xac\x44\0\0\0\0\0\0" },
        { "nan", "\x7f\xff\xc0\0\0\0\0\0\0\0" },
        { "infinite", "\x7f\xff\x80\0\0\0\0\0\0\0" },
    };
    for (const auto& [name, rate] : aiffRates)
    {
        auto comm = commBody (1, 2000, 16, 44100);
        comm.copyFrom (rate, 8, 10); // the rate follows channels, frames and bits
        cases.push_back ({ juce::String (name) + "-hz.aiff", aiffFile ({ { "COMM", comm }, { "SSND", aiffSamples } }), "The file's sample rate is not valid" });
    }
    // Megabytes of no audio hold chance frame headers, but no chain of frames: MPEG audio is found in a file
    // with no other mark of it only on such a chain.
    juce::Random random (7);
    juce::MemoryBlock noise (4 << 20);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    cases.push_back ({ "noise.mp3", noise, Text::notAudio });
    for (const char* extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        cases.push_back ({ juce::String ("empty") + extension, {}, Text::notAudio });
        const juce::String text ("Shopping list: eggs, flour, milk.\n");
        cases.push_back ({ juce::String ("text") + extension, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), Text::notAudio });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = decodeBytes (scratch, c.name, c.bytes);
        EXPECT_EQ (result.data, nullptr);
        EXPECT_EQ (result.error, c.error);
    }

    // Intensity stereo reaching the top band, on which the framework's MP3 decoder wrote past its spectrum
    // buffer, decodes: both its frames, bounded.
    const auto intensity = decodeBytes (scratch, "intensity-stereo.mp3", bytesOf (damagedFixtures.getChildFile ("mp3-intensity-stereo.mp3")));
    EXPECT_EQ (DecodeResultCheck::problemWith (intensity), juce::String());
    ASSERT_NE (intensity.data, nullptr) << intensity.error;
    EXPECT_EQ (intensity.data->buffer.getNumSamples(), 2 * 1152);

    // The lowest rate accepted, and the unharmed Ogg file, decode.
    const auto slow = decodeBytes (scratch, "1000-hz.wav", rawWav (1, 1, 1000, 16, pcm, (juce::uint32) pcm.getSize()));
    ASSERT_NE (slow.data, nullptr) << slow.error;
    EXPECT_EQ (slow.data->buffer.getNumSamples(), 2000);
    const auto intact = decodeBytes (scratch, "intact.ogg", ogg);
    ASSERT_NE (intact.data, nullptr) << intact.error;
    EXPECT_EQ (intact.data->buffer.getNumSamples(), 176400);
}
