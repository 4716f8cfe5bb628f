// WAV and AIFF chunk layouts: a format chunk that contradicts itself and runs of chunks no real file has
// are refused as damaged; everything a real file may hold (extensible formats, RF64, AIFC, odd-sized
// chunks, runs of empty chunks after the audio, a cut) decodes exactly as the file it was made from.
#include "TestAudioFiles.h"
#include "decode/AudioFileProbe.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

using namespace TestAudio;
namespace Text = AudioFileProbe::Text;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kFrames = 4000;

// The file the framework's writer makes of the test signal.
juce::MemoryBlock written (const ScratchDir& scratch, juce::AudioFormat& format, int channels, int frames, int bits)
{
    const auto file = scratch.file ("written" + format.getFileExtensions()[0]);
    EXPECT_TRUE (writeWithFormat (format, file, makeSignal (channels, frames), kRate, bits));
    return bytesOf (file);
}

template <typename Chunks>
auto& chunk (Chunks& chunks, const char* id)
{
    for (auto& c : chunks)
        if (c.id == id)
            return c;
    ADD_FAILURE() << "no " << id << " chunk";
    return chunks.front();
}

std::vector<Chunk> inserted (std::vector<Chunk> chunks, const char* before, const std::vector<Chunk>& more)
{
    auto at = chunks.begin();
    while (at != chunks.end() && at->id != before)
        ++at;
    chunks.insert (at, more.begin(), more.end());
    return chunks;
}

std::vector<Chunk> appended (std::vector<Chunk> chunks, const std::vector<Chunk>& more)
{
    chunks.insert (chunks.end(), more.begin(), more.end());
    return chunks;
}

std::vector<Chunk> repeated (const Chunk& c, int count) { return std::vector<Chunk> ((size_t) count, c); }

const Chunk oneByteJunk { "JUNK", juce::MemoryBlock ("x", 1) };

// A FORM file of the given type (AIFF or AIFC) built from its chunks.
juce::MemoryBlock formFile (const char* type, const std::vector<Chunk>& chunks)
{
    auto bytes = aiffFile (chunks);
    std::memcpy (static_cast<char*> (bytes.getData()) + 8, type, 4);
    return bytes;
}

// The file with `zeros` zero bytes put in at `at` (they read as empty chunks), the FORM size covering them.
juce::MemoryBlock withZeros (const juce::MemoryBlock& form, size_t at, size_t zeros)
{
    juce::MemoryBlock out (form.getData(), at);
    out.append (juce::MemoryBlock (zeros, true).getData(), zeros);
    out.append (static_cast<const char*> (form.getData()) + at, form.getSize() - at);
    juce::MemoryOutputStream size;
    size.writeIntBigEndian ((int) (out.getSize() - 8));
    out.copyFrom (size.getData(), 4, 4);
    return out;
}

size_t offsetOf (const juce::MemoryBlock& b, const char* what)
{
    return std::string (static_cast<const char*> (b.getData()), b.getSize()).find (what);
}

void put16 (juce::MemoryBlock& body, size_t at, int value)
{
    body[at] = (char) (value & 0xff);
    body[at + 1] = (char) ((value >> 8) & 0xff);
}

// fmt fields, as offsets into the chunk's body.
constexpr size_t kBlockAlign = 12, kBits = 14;

juce::MemoryBlock withField (juce::MemoryBlock fmt, size_t at, int value)
{
    put16 (fmt, at, value);
    return fmt;
}

// A plain PCM or float fmt body in its WAVE_FORMAT_EXTENSIBLE form, with the valid bits given.
juce::MemoryBlock extensible (const juce::MemoryBlock& plain, int validBits)
{
    const bool isFloat = (juce::uint8) plain[0] == 3;
    juce::MemoryOutputStream out;
    out.write (plain.getData(), 16);
    out.writeShort (22);
    out.writeShort ((short) validBits);
    out.writeInt (0); // no channel mask
    out.writeInt (isFloat ? 3 : 1);
    out.writeShort (0);
    out.writeShort (0x10);
    out.write ("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
    auto body = out.getMemoryBlock();
    put16 (body, 0, 0xfffe);
    return body;
}

// 24-bit little-endian samples moved into the top three bytes of 32-bit containers.
juce::MemoryBlock in32BitContainers (const juce::MemoryBlock& samples24)
{
    juce::MemoryOutputStream out;
    for (size_t i = 0; i + 3 <= samples24.getSize(); i += 3)
    {
        out.writeByte (0);
        out.write (static_cast<const char*> (samples24.getData()) + i, 3);
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock byteSwapped16 (juce::MemoryBlock samples)
{
    for (size_t i = 0; i + 1 < samples.getSize(); i += 2)
        std::swap (samples[i], samples[i + 1]);
    return samples;
}

// An AIFC COMM body: the AIFF fields, then the compression type and its name.
juce::MemoryBlock aifcComm (const juce::MemoryBlock& aiffComm, const char* compression)
{
    juce::MemoryOutputStream out;
    out.write (aiffComm.getData(), 18);
    out.write (compression, 4);
    out.write ("\x04none\0", 6); // a Pascal string, padded to an even size
    return out.getMemoryBlock();
}

juce::MemoryBlock ds64Body (juce::int64 riffSize, juce::int64 dataBytes, juce::int64 frames)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (riffSize);
    out.writeInt64 (dataBytes);
    out.writeInt64 (frames);
    out.writeInt (0);
    return out.getMemoryBlock();
}

Engine::DecodeResult decodeBytes (const ScratchDir& scratch, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeBytes (file, bytes));
    return Engine::decodeSampleFile (file);
}

// The decoded audio is the reference's first `frames` frames (all of them when -1), sample for sample.
void expectSameAudio (const Engine::SampleData& decoded, const Engine::SampleData& reference, int frames = -1)
{
    const auto& a = decoded.buffer;
    const auto& b = reference.buffer;
    EXPECT_EQ (decoded.sampleRate, reference.sampleRate);
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), frames < 0 ? b.getNumSamples() : frames);
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << ", frame " << i;
}

// The valid files every case starts from, written by the framework, and their chunks.
struct Sources
{
    ScratchDir scratch;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const juce::MemoryBlock wav16 = written (scratch, wav, 2, kFrames, 16);
    const juce::MemoryBlock wav24 = written (scratch, wav, 2, kFrames, 24);
    const juce::MemoryBlock wavFloat = written (scratch, wav, 1, kFrames, 32);
    const juce::MemoryBlock wav8Odd = written (scratch, wav, 1, kFrames + 1, 8); // an odd-sized data chunk
    const juce::MemoryBlock aiff16 = written (scratch, aiff, 2, kFrames, 16);
    const juce::MemoryBlock aiff8Odd = written (scratch, aiff, 1, kFrames + 1, 8);
    const std::vector<Chunk> w16 = chunksOf (wav16, false), w24 = chunksOf (wav24, false),
                             wF = chunksOf (wavFloat, false), w8 = chunksOf (wav8Odd, false),
                             a16 = chunksOf (aiff16, true), a8 = chunksOf (aiff8Odd, true);

    std::vector<Chunk> withFmt (std::vector<Chunk> chunks, const juce::MemoryBlock& fmt) const
    {
        chunk (chunks, "fmt ").body = fmt;
        return chunks;
    }
};
} // namespace

//==============================================================================
// A fmt chunk whose block align is not channels x bytes per sample: the reader would step through the
// data by the latter and play noise at the wrong length. A file with more chunks before its audio than
// any real file has: the walk would step through every one of them.
TEST (ChunkWalk, ContradictoryFormatsAndEndlessChunkRunsAreRefusedAsDamaged)
{
    Sources s;
    const auto fmt16 = chunk (s.w16, "fmt ").body;
    const auto fmt24 = chunk (s.w24, "fmt ").body;
    const auto fmtFloat = chunk (s.wF, "fmt ").body;
    ASSERT_EQ (fmt16.getSize(), 16u);
    ASSERT_EQ ((int) (juce::uint8) fmtFloat[0], 3);

    const auto ds64 = Chunk { "ds64", ds64Body (0x7fffffffffffll, (juce::int64) chunk (s.w16, "data").body.getSize(), kFrames) };
    auto rf64Chunks = s.w16;
    rf64Chunks.erase (rf64Chunks.begin()); // the writer's JUNK chunk, where a ds64 would go
    rf64Chunks.insert (rf64Chunks.begin(), ds64);

    const auto aiffSoundAt = offsetOf (s.aiff16, "SSND");

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "16-bit stereo marked 8-bit", riffFile (s.withFmt (s.w16, withField (fmt16, kBits, 8))) },
        { "16-bit stereo marked 8-bit, extensible", riffFile (s.withFmt (s.w16, extensible (withField (fmt16, kBits, 8), 8))) },
        { "block align of one channel", riffFile (s.withFmt (s.w16, withField (fmt16, kBlockAlign, 2))) },
        { "24-bit with a 32-bit block align", riffFile (s.withFmt (s.w24, withField (fmt24, kBlockAlign, 8))) },
        { "24-bit with a 32-bit block align, extensible", riffFile (s.withFmt (s.w24, extensible (withField (fmt24, kBlockAlign, 8), 24))) },
        { "float with a 64-bit block align", riffFile (s.withFmt (s.wF, withField (fmtFloat, kBlockAlign, 8))) },
        { "block align 0", riffFile (s.withFmt (s.w16, withField (fmt16, kBlockAlign, 0))) },
        { "WAV one-byte chunks before data", riffFile (inserted (s.w16, "data", repeated (oneByteJunk, AudioFileProbe::kMaxChunks))) },
        { "RF64 one-byte chunks before data", riffFile (inserted (rf64Chunks, "data", repeated (oneByteJunk, AudioFileProbe::kMaxChunks)), "RF64") },
        { "AIFF one-byte chunks before SSND", aiffFile (inserted (s.a16, "SSND", repeated ({ "ANNO", juce::MemoryBlock ("x", 1) }, AudioFileProbe::kMaxChunks))) },
        { "AIFF zeros between COMM and SSND", withZeros (s.aiff16, aiffSoundAt, (size_t) AudioFileProbe::kMaxChunks * 8) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool isAiff = std::memcmp (c.bytes.getData(), "FORM", 4) == 0;
        const auto result = decodeBytes (s.scratch, isAiff ? "case.aiff" : "case.wav", c.bytes);
        EXPECT_TRUE (result.data == nullptr) << "decoded " << result.data->buffer.getNumSamples() << " frames";
        EXPECT_EQ (result.error, Text::damaged);
    }
}

//==============================================================================
// Layouts a real file may have decode sample for sample as the file they were made from: the forms the
// framework's reader reads correctly (24 valid bits in 32-bit containers among them), odd-sized chunks
// with their pad bytes, runs of chunks after the audio however long (the reader is never shown them),
// and a cut, which gives the audio up to the cut.
TEST (ChunkWalk, UndamagedVariantsDecodeAsTheFileTheyWereMadeFrom)
{
    Sources s;
    const auto& w16 = s.w16;
    const auto& w24 = s.w24;
    const auto& wF = s.wF;
    const auto& a16 = s.a16;
    const auto fmt16 = chunk (w16, "fmt ").body;
    const auto data16 = chunk (w16, "data").body;
    const auto comm16 = chunk (a16, "COMM").body;
    const auto sound16 = chunk (a16, "SSND").body;

    const auto reference = [&s] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto result = decodeBytes (s.scratch, name, bytes);
        EXPECT_NE (result.data, nullptr) << name << ": " << result.error;
        return result.data;
    };
    const auto ref16 = reference ("16.wav", s.wav16);
    const auto ref24 = reference ("24.wav", s.wav24);
    const auto refFloat = reference ("float.wav", s.wavFloat);
    const auto ref8 = reference ("8.wav", s.wav8Odd);
    const auto refAiff16 = reference ("16.aiff", s.aiff16);
    const auto refAiff8 = reference ("8.aiff", s.aiff8Odd);
    ASSERT_TRUE (ref16 && ref24 && refFloat && ref8 && refAiff16 && refAiff8);
    ASSERT_EQ (ref16->buffer.getNumSamples(), kFrames);
    ASSERT_EQ (ref8->buffer.getNumSamples(), kFrames + 1);

    // 24 valid bits in 32-bit containers: the container's bits and block align, the valid bits in the extension.
    auto in32 = s.withFmt (w24, extensible (withField (withField (chunk (w24, "fmt ").body, kBits, 32), kBlockAlign, 8), 24));
    chunk (in32, "data").body = in32BitContainers (chunk (w24, "data").body);

    auto rf64 = appended (w16, repeated (oneByteJunk, 2 * AudioFileProbe::kMaxChunks));
    rf64.front() = { "ds64", ds64Body (0, (juce::int64) data16.getSize(), kFrames) };
    const auto rf64Body = chunkBytes (rf64, false);
    rf64.front().body = ds64Body (4 + (juce::int64) rf64Body.getSize(), (juce::int64) data16.getSize(), kFrames);

    juce::MemoryOutputStream info; // a LIST/INFO chunk holding one odd-sized text
    info.write ("INFOINAM", 8);
    info.writeInt (5);
    info.write ("loop\0\0", 6);
    const Chunk oddChunk { "abcd", juce::MemoryBlock ("xyz", 3) };

    const auto sowt = ssndBody (byteSwapped16 (juce::MemoryBlock (static_cast<const char*> (sound16.getData()) + 8, sound16.getSize() - 8)));

    const auto trailingRun = (size_t) AudioFileProbe::kMaxChunks * 16;
    const auto withTrailingJunk = riffFile (appended (w16, repeated (oneByteJunk, 2 * AudioFileProbe::kMaxChunks)));
    const auto aiffWithTrailingZeros = withZeros (s.aiff16, s.aiff16.getSize(), trailingRun);

    // AIFF-C's unsigned 8-bit ("raw "): the same samples as an 8-bit WAV, which is unsigned too.
    const auto raw = formFile ("AIFC", { { "FVER", juce::MemoryBlock ("\xa2\x80\x51\x40", 4) }, { "COMM", aifcComm (chunk (s.a8, "COMM").body, "raw ") },
                                         { "SSND", ssndBody (chunk (s.w8, "data").body) } });

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        std::shared_ptr<const Engine::SampleData> reference;
        int frames = -1; // the reference's first frames only (a cut)
    };
    std::vector<Case> cases {
        { "extensible PCM", riffFile (s.withFmt (w16, extensible (fmt16, 16))), ref16 },
        { "extensible float", riffFile (s.withFmt (wF, extensible (chunk (wF, "fmt ").body, 32))), refFloat },
        { "24 valid bits in 32-bit containers", riffFile (in32), ref24 },
        { "RF64 with chunks after data", riffFile (rf64, "RF64"), ref16 },
        { "one-byte chunks before data, fewer than the limit", riffFile (inserted (w16, "data", repeated (oneByteJunk, AudioFileProbe::kMaxChunks - 8))), ref16 },
        { "one-byte chunks after data, twice the limit", withTrailingJunk, ref16 },
        { "odd-sized chunks and an odd-sized data chunk", riffFile (appended (inserted (s.w8, "data", { oddChunk }), { { "LIST", info.getMemoryBlock() } })), ref8 },
        { "cut in its data, chunks after it", juce::MemoryBlock (withTrailingJunk.getData(), offsetOf (withTrailingJunk, "data") + 8 + 1000 * 4 + 2), ref16, 1000 },
        { "AIFF zeros after SSND, twice the limit", aiffWithTrailingZeros, refAiff16 },
        { "AIFF a few zeros before SSND", withZeros (s.aiff16, offsetOf (s.aiff16, "SSND"), 64), refAiff16 },
        { "AIFF cut in SSND, zeros after it", juce::MemoryBlock (aiffWithTrailingZeros.getData(), offsetOf (aiffWithTrailingZeros, "SSND") + 16 + 1000 * 4 + 2), refAiff16, 1000 },
        { "AIFF odd-sized chunks and an odd-sized SSND", aiffFile (appended (inserted (s.a8, "SSND", { { "NAME", juce::MemoryBlock ("abc", 3) } }), { { "ANNO", juce::MemoryBlock ("abcde", 5) } })), refAiff8 },
        { "AIFC", formFile ("AIFC", appended ({ { "FVER", juce::MemoryBlock ("\xa2\x80\x51\x40", 4) }, { "COMM", aifcComm (comm16, "NONE") }, { "SSND", sound16 } }, { oneByteJunk })), refAiff16 },
        { "AIFC little-endian", formFile ("AIFC", { { "FVER", juce::MemoryBlock ("\xa2\x80\x51\x40", 4) }, { "COMM", aifcComm (comm16, "sowt") }, { "SSND", sowt } }), refAiff16 },
        { "AIFC SSND before COMM", formFile ("AIFC", { { "FVER", juce::MemoryBlock ("\xa2\x80\x51\x40", 4) }, { "SSND", sound16 }, { "COMM", aifcComm (comm16, "NONE") } }), refAiff16 },
        { "AIFC unsigned 8-bit", raw, ref8 },
    };

    // sox writes 64-bit float only in the plain format chunk; writers of more channels use the extensible one.
    if (haveSox())
    {
        const auto float64 = chunksOf (soxConverted (s.scratch, s.wav16, "-e floating-point -b 64", "float64.wav"), false);
        cases.push_back ({ "extensible 64-bit float", riffFile (s.withFmt (float64, extensible (chunk (float64, "fmt ").body, 64))), ref16 });
    }
    else
    {
        std::cout << "(no sox on PATH: the 64-bit float row is left out)\n";
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool isAiff = std::memcmp (c.bytes.getData(), "FORM", 4) == 0;
        const auto result = decodeBytes (s.scratch, isAiff ? "case.aiff" : "case.wav", c.bytes);
        ASSERT_NE (result.data, nullptr) << result.error;
        expectSameAudio (*result.data, *c.reference, c.frames);
    }
}

// An AIFF whose FORM covers 2 GiB of zeros after its audio (a sparse file: nothing is written) decodes as
// the file alone: the walk stops at the sound data and the framework's reader is shown nothing after it,
// where it would have stepped through 268 million empty chunks.
TEST (ChunkWalk, ZerosAfterTheAudioAreNeverWalkedWhateverTheirSize)
{
    Sources s;
    const auto file = s.scratch.file ("zeros.aiff");
    const juce::int64 formSize = 0x7ffffff0;
    auto bytes = s.aiff16;
    juce::MemoryOutputStream size;
    size.writeIntBigEndian ((int) formSize);
    bytes.copyFrom (size.getData(), 4, 4);
    ASSERT_TRUE (writeBytes (file, bytes));
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (8 + formSize)), 0);

    const auto alone = decodeBytes (s.scratch, "alone.aiff", s.aiff16);
    const auto withZeros = Engine::decodeSampleFile (file);
    ASSERT_NE (alone.data, nullptr) << alone.error;
    ASSERT_NE (withZeros.data, nullptr) << withZeros.error;
    expectSameAudio (*withZeros.data, *alone.data);
}
