// Decoding speed: an 8 s stereo loop as Ogg Vorbis and as FLAC, alone and followed by 64 MB of data
// that is no audio (an Ogg followed by text, a FLAC followed by zeros). The tail must cost next to
// nothing: the decoder reads the audio, not the file.
// Then WAV and AIFF files whose chunk headers come in runs of millions (zeros read as empty chunks, or
// one-byte chunks): each must be decoded or refused in well under a second, whatever its size.
// Last, a WAV whose 16 MB `cue ` chunk before the audio is packed with entries (target: under 10 ms), and
// a 96 s FLAC with its STREAMINFO total set to 0, "unknown" (target: within 1.5x of the same file with its
// true total).
// And a 30 s stereo CBR 128 MP3 made by lame, with `lame --decode` of the same file beside it as a process of
// its own (target: our decode takes at most lame's time), and 8 MB of one free-format frame header over and
// over, alone (refused) and after six frames of that MP3 (the six frames decoded): junk that libmpg123 would
// search for frames a byte at a time (target: at most 5x the 30 s MP3's time).
#include "sound/SampleBank.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kTailBytes = 64 << 20;

// The bench's files, removed when the program ends.
struct BenchFolder
{
    BenchFolder() { dir.createDirectory(); }
    ~BenchFolder() { dir.deleteRecursively(); }

    const juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("tolvo-decode-bench-" + juce::String::toHexString (juce::Random().nextInt64()));
};

juce::File benchFolder()
{
    static const BenchFolder folder;
    return folder.dir;
}

juce::AudioBuffer<float> loop()
{
    juce::AudioBuffer<float> b (2, (int) (kRate * 8.0));
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (float) (0.3 * std::sin (0.02 * (c + 1) * i)) + 0.1f * (random.nextFloat() - 0.5f));
    return b;
}

// The loop in the format of `extension`, with `tailBytes` of `fill` after it; made once per case.
juce::File loopFile (const juce::String& extension, int tailBytes, char fill)
{
    const auto file = benchFolder().getChildFile ("loop-" + juce::String (tailBytes) + extension);
    if (file.existsAsFile())
        return file;

    std::unique_ptr<juce::AudioFormat> format;
    if (extension == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    const auto source = loop();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), kRate, 2, 16, {}, extension == ".ogg" ? 6 : 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
    }

    juce::FileOutputStream out (file);
    juce::MemoryBlock megabyte (1 << 20);
    megabyte.fillWith ((juce::uint8) fill);
    for (int written = 0; written < tailBytes; written += (int) megabyte.getSize())
        out.write (megabyte.getData(), megabyte.getSize());
    return file;
}

void decodeLoop (benchmark::State& state, const juce::String& extension, char fill)
{
    const auto file = loopFile (extension, (int) state.range (0), fill);
    for (auto _ : state)
    {
        const auto result = Engine::decodeSampleFile (file);
        if (result.data == nullptr)
        {
            state.SkipWithError (result.error.toRawUTF8());
            break;
        }
        benchmark::DoNotOptimize (result.data->buffer.getReadPointer (0));
    }
    state.counters["fileMB"] = (double) file.getSize() / (1 << 20);
}

void BM_DecodeOgg (benchmark::State& state) { decodeLoop (state, ".ogg", 'x'); }
void BM_DecodeFlac (benchmark::State& state) { decodeLoop (state, ".flac", '\0'); }


//==============================================================================
// The loop written by the framework's own writer, as bytes.
juce::MemoryBlock writtenLoop (juce::AudioFormat& format)
{
    juce::MemoryBlock bytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        const auto source = loop();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
    }
    return bytes;
}

size_t offsetOf (const juce::MemoryBlock& bytes, const char* id)
{
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()).find (id);
}

// The file with `inserted` put in at `at`, and the outer chunk's size (at byte 4) made to cover it.
juce::MemoryBlock withInsert (const juce::MemoryBlock& file, size_t at, const juce::MemoryBlock& inserted, bool bigEndian)
{
    juce::MemoryBlock out (file.getData(), at);
    out.append (inserted.getData(), inserted.getSize());
    out.append (static_cast<const char*> (file.getData()) + at, file.getSize() - at);
    const auto size = (juce::uint32) (out.getSize() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + (size_t) i] = (char) (size >> (bigEndian ? 24 - 8 * i : 8 * i));
    return out;
}

enum class ChunkRun { aiffZerosAfterSound, aiffZerosBeforeSound, wavOneByteChunksBeforeData };

juce::File chunkRunFile (ChunkRun kind, int runBytes)
{
    const auto file = benchFolder().getChildFile ("run-" + juce::String ((int) kind) + "-" + juce::String (runBytes)
                                                  + (kind == ChunkRun::wavOneByteChunksBeforeData ? ".wav" : ".aiff"));
    if (file.existsAsFile())
        return file;

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::MemoryBlock run ((size_t) runBytes, true);
    juce::MemoryBlock bytes;

    switch (kind)
    {
        case ChunkRun::aiffZerosAfterSound:
            bytes = writtenLoop (aiff);
            bytes = withInsert (bytes, bytes.getSize(), run, true);
            break;
        case ChunkRun::aiffZerosBeforeSound:
            bytes = writtenLoop (aiff);
            bytes = withInsert (bytes, offsetOf (bytes, "SSND"), run, true);
            break;
        case ChunkRun::wavOneByteChunksBeforeData:
            for (size_t i = 0; i + 10 <= run.getSize(); i += 10)
                std::memcpy (static_cast<char*> (run.getData()) + i, "JUNK\x01\0\0\0x\0", 10);
            bytes = writtenLoop (wav);
            bytes = withInsert (bytes, offsetOf (bytes, "data"), run, false);
            break;
    }

    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// Time to a result, a decoded loop or a refusal alike; `decoded` says which it was.
void timeToResult (benchmark::State& state, const juce::File& file)
{
    bool decoded = false;
    for (auto _ : state)
    {
        const auto result = Engine::decodeSampleFile (file);
        decoded = result.data != nullptr;
        benchmark::DoNotOptimize (result.data.get());
    }
    state.counters["fileMB"] = (double) file.getSize() / (1 << 20);
    state.counters["decoded"] = decoded ? 1.0 : 0.0;
}

void decodeChunkRun (benchmark::State& state, ChunkRun kind) { timeToResult (state, chunkRunFile (kind, (int) state.range (0))); }

void BM_DecodeAiffZerosAfterSound (benchmark::State& state) { decodeChunkRun (state, ChunkRun::aiffZerosAfterSound); }
void BM_DecodeAiffZerosBeforeSound (benchmark::State& state) { decodeChunkRun (state, ChunkRun::aiffZerosBeforeSound); }
void BM_DecodeWavOneByteChunks (benchmark::State& state) { decodeChunkRun (state, ChunkRun::wavOneByteChunksBeforeData); }

//==============================================================================
// The WAV loop with a `cue ` chunk of `bytes` before its audio, every byte of it entries.
juce::File packedCueFile (int bytes)
{
    const auto file = benchFolder().getChildFile ("cue-" + juce::String (bytes) + ".wav");
    if (file.existsAsFile())
        return file;

    const int entries = (bytes - 12) / 24;
    juce::MemoryOutputStream cue;
    cue.write ("cue ", 4);
    cue.writeInt (4 + entries * 24);
    cue.writeInt (entries);
    for (int i = 0; i < entries; ++i)
        for (const int field : { i, i, 0x61746164 /* data */, 0, 0, i * 64 })
            cue.writeInt (field);

    juce::WavAudioFormat wav;
    const auto loopBytes = writtenLoop (wav);
    const auto bytesOut = withInsert (loopBytes, offsetOf (loopBytes, "data"), cue.getMemoryBlock(), false);
    file.replaceWithData (bytesOut.getData(), bytesOut.getSize());
    return file;
}

void BM_DecodeWavPackedCue (benchmark::State& state) { timeToResult (state, packedCueFile ((int) state.range (0))); }

// 96 s of the loop as FLAC, with its true total or with the total in its STREAMINFO set to 0 ("unknown", as
// a streaming encoder leaves it). Only its first 30 s are decoded either way.
juce::File longFlac (bool totalKnown)
{
    const auto file = benchFolder().getChildFile (totalKnown ? "long-known.flac" : "long-unknown.flac");
    if (file.existsAsFile())
        return file;

    juce::MemoryBlock bytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        const auto source = loop();
        for (int i = 0; i < 12; ++i)
            writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
    }

    if (! totalKnown)
    {
        // "fLaC", the block header, then the total's 36 bits from the low half of STREAMINFO's byte 13.
        auto* total = static_cast<juce::uint8*> (bytes.getData()) + 8 + 13;
        total[0] &= 0xf0;
        std::memset (total + 1, 0, 4);
    }
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

void BM_DecodeLongFlac (benchmark::State& state) { timeToResult (state, longFlac (state.range (0) != 0)); }

//==============================================================================
// 30 s of the loop as a stereo CBR 128 MP3, made by lame; a file that does not exist without lame.
juce::File thirtySecondMp3()
{
    const auto mp3 = benchFolder().getChildFile ("loop-30s.mp3");
    if (mp3.existsAsFile())
        return mp3;

    const auto source = loop();
    juce::AudioBuffer<float> thirty (2, (int) (kRate * 30.0));
    for (int at = 0; at < thirty.getNumSamples(); at += source.getNumSamples())
        for (int c = 0; c < 2; ++c)
            thirty.copyFrom (c, at, source, c, 0, std::min (source.getNumSamples(), thirty.getNumSamples() - at));

    const auto wav = benchFolder().getChildFile ("loop-30s.wav");
    {
        juce::WavAudioFormat format;
        auto stream = std::make_unique<juce::FileOutputStream> (wav);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (thirty, 0, thirty.getNumSamples());
    }
    const auto command = "lame --quiet -b 128 \"" + wav.getFullPathName() + "\" \"" + mp3.getFullPathName() + "\"";
    return std::system (command.toRawUTF8()) == 0 ? mp3 : juce::File();
}

void BM_DecodeMp3 (benchmark::State& state)
{
    const auto mp3 = thirtySecondMp3();
    if (! mp3.existsAsFile())
        state.SkipWithError ("no lame encoder on PATH");
    else
        timeToResult (state, mp3);
}

// 8 MB of the header FF FB 00 64 (MPEG-1 Layer III, free format), after the first `frames` frames of the
// 30 s MP3 (a CBR 128 stream at 44.1 kHz: each frame's size follows from its padding bit).
juce::File syncPatternFile (int frames)
{
    const auto file = benchFolder().getChildFile ("sync-pattern-" + juce::String (frames) + ".mp3");
    if (file.existsAsFile())
        return file;

    juce::MemoryBlock bytes;
    if (frames > 0)
    {
        juce::MemoryBlock mp3;
        if (! thirtySecondMp3().loadFileAsData (mp3))
            return {};
        const auto* b = static_cast<const juce::uint8*> (mp3.getData());
        size_t end = 0;
        for (int i = 0; i < frames && end + 4 <= mp3.getSize(); ++i)
            end += (size_t) (144 * 128000 / 44100 + ((b[end + 2] >> 1) & 1));
        bytes.append (mp3.getData(), std::min (end, mp3.getSize()));
    }
    constexpr juce::uint8 header[4] { 0xff, 0xfb, 0x00, 0x64 };
    juce::MemoryBlock pattern (8 << 20);
    for (size_t i = 0; i < pattern.getSize(); ++i)
        pattern[i] = (char) header[i % 4];
    bytes.append (pattern.getData(), pattern.getSize());
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

void BM_DecodeMp3SyncPattern (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    if (frames > 0 && ! thirtySecondMp3().existsAsFile())
        state.SkipWithError ("no lame encoder on PATH");
    else
        timeToResult (state, syncPatternFile (frames));
}

// lame's own decode of the same file to a WAV, as a whole process.
void BM_LameDecodeMp3 (benchmark::State& state)
{
    const auto mp3 = thirtySecondMp3();
    const auto command = "lame --quiet --decode \"" + mp3.getFullPathName() + "\" \""
                       + benchFolder().getChildFile ("loop-30s-lame.wav").getFullPathName() + "\"";
    if (! mp3.existsAsFile())
        state.SkipWithError ("no lame encoder on PATH");
    else
        for (auto _ : state)
            if (std::system (command.toRawUTF8()) != 0)
            {
                state.SkipWithError ("lame --decode failed");
                break;
            }
}
} // namespace

BENCHMARK (BM_DecodeOgg)->Arg (0)->Arg (kTailBytes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecodeFlac)->Arg (0)->Arg (kTailBytes)->Unit (benchmark::kMillisecond);
// The smaller runs before the audio (4 000 empty chunks in 32 000 bytes, 4 000 one-byte chunks in 40 000)
// stay just under the most chunks a file may have there: the slowest such files that still decode.
BENCHMARK (BM_DecodeAiffZerosAfterSound)->Arg (1 << 20)->Arg (4 << 20)->Arg (16 << 20)->Arg (64 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecodeAiffZerosBeforeSound)->Arg (32000)->Arg (16 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecodeWavOneByteChunks)->Arg (40000)->Arg (10000000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecodeWavPackedCue)->Arg (16 << 20)->Unit (benchmark::kMillisecond);
// Arg 1: the true total; arg 0: total 0.
BENCHMARK (BM_DecodeLongFlac)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
// Wall time: lame runs as a child process, whose time the bench's own thread does not spend.
BENCHMARK (BM_DecodeMp3)->UseRealTime()->Unit (benchmark::kMillisecond);
// Arg: the real frames before the 8 MB of headers.
BENCHMARK (BM_DecodeMp3SyncPattern)->Arg (0)->Arg (6)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LameDecodeMp3)->UseRealTime()->Unit (benchmark::kMillisecond);
