// Decoding speed: an 8 s stereo loop as Ogg Vorbis and as FLAC, alone and followed by 64 MB of data
// that is no audio (an Ogg followed by text, a FLAC followed by zeros). The tail must cost next to
// nothing: the decoder reads the audio, not the file.
#include "sound/SampleBank.h"

#include <benchmark/benchmark.h>

#include <cmath>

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
} // namespace

BENCHMARK (BM_DecodeOgg)->Arg (0)->Arg (kTailBytes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecodeFlac)->Arg (0)->Arg (kTailBytes)->Unit (benchmark::kMillisecond);
