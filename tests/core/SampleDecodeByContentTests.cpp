// Valid files the decoder must read: a file is read by what its bytes are, whatever audio extension it
// carries, and WAVs as common writers leave them (a pad byte missing, a chunk cut off after the audio, an
// unset RIFF size, empty chunks) and 64-bit float as sox writes it decode as the file they were made from.
#include "TestAudioFiles.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <string>

using namespace TestAudio;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kFrames = 4000;

juce::MemoryBlock written (const ScratchDir& scratch, juce::AudioFormat& format, const juce::AudioBuffer<float>& signal,
                           double rate, int quality = 0)
{
    const auto file = scratch.file ("written" + format.getFileExtensions()[0]);
    EXPECT_TRUE (writeWithFormat (format, file, signal, rate, 16, quality));
    return bytesOf (file);
}

// A chunk header and its body, with no pad byte after an odd-sized body.
juce::MemoryBlock unpaddedChunk (const char* id, const juce::MemoryBlock& body, juce::uint32 claimedSize)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeInt ((int) claimedSize);
    out << body;
    return out.getMemoryBlock();
}

juce::MemoryBlock riffHeader (juce::uint32 size)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) size);
    out.write ("WAVE", 4);
    return out.getMemoryBlock();
}

// The file with its RIFF size replaced.
juce::MemoryBlock withRiffSize (juce::MemoryBlock wav, juce::uint32 size)
{
    for (int i = 0; i < 4; ++i)
        wav[(size_t) (4 + i)] = (char) (size >> (8 * i));
    return wav;
}

std::vector<Chunk> inserted (std::vector<Chunk> chunks, const char* before, const Chunk& more)
{
    auto at = chunks.begin();
    while (at != chunks.end() && at->id != before)
        ++at;
    chunks.insert (at, more);
    return chunks;
}

std::vector<Chunk> upTo (const std::vector<Chunk>& chunks, const char* id)
{
    std::vector<Chunk> before;
    for (const auto& c : chunks)
    {
        if (c.id == id)
            break;
        before.push_back (c);
    }
    return before;
}

// An ID3v2 tag of `bytes` zeros before the file, as some taggers put one before any stream.
juce::MemoryBlock afterId3Tag (const juce::MemoryBlock& file, int bytes)
{
    juce::MemoryOutputStream out;
    out.write ("ID3\x03\0\0", 6);
    for (const int shift : { 21, 14, 7, 0 })
        out.writeByte ((char) ((bytes >> shift) & 0x7f));
    out.writeRepeatedByte (0, (size_t) bytes);
    out << file;
    return out.getMemoryBlock();
}

Engine::DecodeResult decodeBytes (const ScratchDir& scratch, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeBytes (file, bytes));
    return Engine::decodeSampleFile (file);
}

void expectSameAudio (const Engine::SampleData& decoded, const Engine::SampleData& reference)
{
    EXPECT_EQ (decoded.sampleRate, reference.sampleRate);
    ASSERT_EQ (decoded.buffer.getNumChannels(), reference.buffer.getNumChannels());
    ASSERT_EQ (decoded.buffer.getNumSamples(), reference.buffer.getNumSamples());
    for (int c = 0; c < decoded.buffer.getNumChannels(); ++c)
        for (int i = 0; i < decoded.buffer.getNumSamples(); ++i)
            ASSERT_EQ (decoded.buffer.getSample (c, i), reference.buffer.getSample (c, i)) << "channel " << c << ", frame " << i;
}

// The file with the four bytes `from` (a tag) replaced by `to` where they first occur.
juce::MemoryBlock withTag (juce::MemoryBlock file, const char* from, const char* to)
{
    const auto at = std::string (static_cast<const char*> (file.getData()), file.getSize()).find (from);
    EXPECT_NE (at, std::string::npos) << from;
    if (at != std::string::npos)
        file.copyFrom (to, (int) at, 4);
    return file;
}

// The bits per sample a WAV's first `fmt ` chunk states.
int wavBits (const juce::MemoryBlock& wav)
{
    for (const auto& c : chunksOf (wav, false))
        if (c.id == "fmt " && c.body.getSize() >= 16)
            return (juce::uint8) c.body[14] | (juce::uint8) c.body[15] << 8;
    return 0;
}
} // namespace

// Each row is a valid file under a name that is not its format's own, a WAV as a common writer leaves it,
// or a sample layout the framework's readers do not read themselves. It decodes to its true length, sample
// for sample as the same audio decoded from the file the framework (or lame) wrote, under its own extension.
TEST (SampleDecodeByContent, ValidFilesDecodeToTheirTrueLengthWhateverTheirNameOrSloppiness)
{
    ScratchDir scratch;
    const auto signal = makeSignal (2, kFrames);
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;

    const auto wav = written (scratch, wavFormat, signal, kRate);
    const auto aiff = written (scratch, aiffFormat, signal, kRate);
    const auto flac = written (scratch, flacFormat, signal, kRate);
    const auto ogg = written (scratch, oggFormat, signal, kRate, 5);
    const auto mp3File = haveLame() ? encodeMp3 (scratch, signal, kRate, "lame", "-b 192") : juce::File();
    const auto mp3 = bytesOf (mp3File);

    // The same audio under each format's own extension: what every row must decode to.
    const auto reference = [&scratch] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto result = decodeBytes (scratch, name, bytes);
        EXPECT_NE (result.data, nullptr) << name << ": " << result.error;
        if (result.data != nullptr)
            EXPECT_EQ (result.data->buffer.getNumSamples(), kFrames) << name;
        return result.data;
    };
    const auto wavRef = reference ("ref.wav", wav);
    const auto aiffRef = reference ("ref.aiff", aiff);
    const auto flacRef = reference ("ref.flac", flac);
    const auto oggRef = reference ("ref.ogg", ogg);
    const auto mp3Ref = mp3.isEmpty() ? nullptr : reference ("ref.mp3", mp3);
    ASSERT_TRUE (wavRef && aiffRef && flacRef && oggRef);

    const auto w = chunksOf (wav, false);
    ASSERT_EQ (w.back().id, "data");
    const auto beforeData = chunkBytes (upTo (w, "data"), false);
    const auto dataChunk = chunkBytes ({ w.back() }, false);
    const auto fmtAndData = chunkBytes ({ w[w.size() - 2], w.back() }, false);
    ASSERT_EQ (w[w.size() - 2].id, "fmt ");
    const juce::MemoryBlock odd ("xyz", 3);
    const auto wavBodyBytes = (juce::uint32) (wav.getSize() - 8);

    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock bytes;
        std::shared_ptr<const Engine::SampleData> reference;
    };
    std::vector<Case> cases {
        // Content decides the format, not the extension.
        { "AIFF named .wav", "aiff.wav", aiff, aiffRef },
        { "FLAC named .wav", "flac.wav", flac, flacRef },
        { "WAV named .aif", "wav.aif", wav, wavRef },
        { "Ogg named .flac", "ogg.flac", ogg, oggRef },
        { "WAV named .wave", "wav.wave", wav, wavRef },
        { "AIFF named .aifc", "aiff.aifc", aiff, aiffRef },
        { "Ogg named .oga", "ogg.oga", ogg, oggRef },
        { "FLAC after an ID3v2 tag", "tagged.flac", afterId3Tag (flac, 1000), flacRef },
        // WAVs as common writers leave them.
        { "odd chunk without its pad byte before fmt", "unpadded-first.wav",
          joined ({ riffHeader (wavBodyBytes + 11), unpaddedChunk ("abcd", odd, 3), chunkBytes (w, false) }), wavRef },
        { "odd chunk without its pad byte between fmt and data", "unpadded-between.wav",
          joined ({ riffHeader (wavBodyBytes + 11), beforeData, unpaddedChunk ("abcd", odd, 3), dataChunk }), wavRef },
        { "chunk after the audio cut short by the end of the file", "cut-tail.wav",
          joined ({ riffHeader (wavBodyBytes + 108), chunkBytes (w, false), unpaddedChunk ("LIST", juce::MemoryBlock ("INFOISFT", 8), 100) }), wavRef },
        { "RIFF size 0", "riff-0.wav", withRiffSize (wav, 0), wavRef },
        { "RIFF size unset", "riff-unset.wav", withRiffSize (wav, 0xffffffffu), wavRef },
        { "RIFF size smaller than the file", "riff-small.wav", withRiffSize (wav, 4), wavRef },
        { "RIFF size covering fmt only", "riff-fmt-only.wav", joined ({ riffHeader (4 + 24), fmtAndData }), wavRef },
        { "empty JUNK before fmt", "empty-junk.wav", riffFile (inserted (w, "fmt ", { "JUNK", {} })), wavRef },
        { "empty chunk between fmt and data", "empty-between.wav", riffFile (inserted (w, "data", { "abcd", {} })), wavRef },
        { "Broadcast WAV: a bext chunk first, named .bwf", "broadcast.bwf", riffFile (inserted (w, "fmt ", { "bext", juce::MemoryBlock (602, true) })), wavRef },
    };
    if (mp3Ref != nullptr)
        cases.push_back ({ "MP3 named .wav", "mp3.wav", mp3, mp3Ref });
    else
        std::cout << "(no lame encoder on PATH: the MP3 row is left out)\n";

    // 64-bit float as sox writes it, in a WAV and in AIFF-C ("fl64", which some writers spell "FL64"): it
    // holds the 16-bit samples it was made from exactly, and decodes to them.
    if (haveSox())
    {
        const auto float64Wav = soxConverted (scratch, wav, "-e floating-point -b 64", "float64.wav");
        const auto float64Aifc = soxConverted (scratch, wav, "-e floating-point -b 64", "float64.aifc");
        ASSERT_EQ (wavBits (float64Wav), 64);
        cases.push_back ({ "64-bit float WAV", "float64.wav", float64Wav, wavRef });
        cases.push_back ({ "AIFF-C fl64", "float64.aifc", float64Aifc, wavRef });
        cases.push_back ({ "AIFF-C FL64", "FL64.aifc", withTag (float64Aifc, "fl64", "FL64"), wavRef });
    }
    else
    {
        std::cout << "(no sox on PATH: the 64-bit float rows are left out)\n";
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = decodeBytes (scratch, c.fileName, c.bytes);
        ASSERT_NE (result.data, nullptr) << result.error;
        EXPECT_EQ (result.data->buffer.getNumSamples(), kFrames);
        expectSameAudio (*result.data, *c.reference);
    }
}

// A snare from a packaged drum kit is an AIFF named .wav (4 145 frames, 44.1 kHz, stereo): it decodes as
// the AIFF it is.
TEST (SampleDecodeByContent, DrumKitSnareThatIsAnAiffNamedWavDecodes)
{
    ScratchDir scratch;
    const auto signal = makeSignal (2, 4145);
    const auto file = scratch.file ("garage-city-snare-snappy.wav");
    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (writeWithFormat (aiff, file, signal, 44100.0, 16));

    const auto result = Engine::decodeSampleFile (file);
    ASSERT_NE (result.data, nullptr) << result.error;
    EXPECT_EQ (result.data->sampleRate, 44100.0);
    ASSERT_EQ (result.data->buffer.getNumChannels(), 2);
    ASSERT_EQ (result.data->buffer.getNumSamples(), 4145);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4145; ++i)
            ASSERT_NEAR (result.data->buffer.getSample (c, i), signal.getSample (c, i), 1.0f / 32767.0f) << "channel " << c << ", frame " << i;
}

// The extension only admits a file: every audio extension the decoder takes is admitted in any letter
// case, anything else is refused before the file is read, and a file with an audio extension whose bytes
// are no audio says so.
TEST (SampleDecodeByContent, TheExtensionAdmitsTheFileItsBytesDecideTheFormat)
{
    ScratchDir scratch;
    juce::WavAudioFormat wavFormat;
    const auto wav = written (scratch, wavFormat, makeSignal (1, 100), kRate);
    const juce::String text ("Shopping list: eggs, flour, milk.\n");
    const juce::MemoryBlock notAudio (text.toRawUTF8(), text.getNumBytesAsUTF8());

    for (const auto& extension : Engine::audioFileExtensions())
    {
        SCOPED_TRACE (extension);
        const auto upper = decodeBytes (scratch, "A" + extension.toUpperCase(), wav);
        ASSERT_NE (upper.data, nullptr) << upper.error;
        EXPECT_EQ (upper.data->buffer.getNumSamples(), 100);
        EXPECT_EQ (decodeBytes (scratch, "text" + extension, notAudio).error, "This is not an audio file");
    }

    for (const char* name : { "wav.txt", "wav.aiffx", "wav" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (decodeBytes (scratch, name, wav).error, "This type of file is not supported");
    }
}
