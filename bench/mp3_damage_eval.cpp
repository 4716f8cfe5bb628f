// Damage in an MP3 file, decoded by this build beside the two reference decoders, `lame --decode` and
// the `mpg123` program (`-e f32`). A 25 s drum loop at 128 kbit/s is damaged at 42 seeded places by 10 B
// to 20 KB of zeros, random bytes, 0xFF or copies of the file's own frame headers, inserted or written
// over (2 016 files). Per file it notes the frames and the peak of each decode, and prints:
//   - the decodes louder than both the undamaged file and the mpg123 program's decode of the same bytes;
//   - the decodes above full scale;
//   - the files this build refuses, or of which it keeps under 95 % of lame's frames, where the mpg123
//     program decodes at least 95 % of them and nothing above full scale.
// The damaged files and the references' figures are kept in FOLDER and made only once, so that two builds
// (two copies of this program) are compared on the same bytes.
//
//   tolvo_eval_mp3_damage FOLDER [--jobs N] [--list]   --list prints every file that counts, with figures
//   tolvo_eval_mp3_damage FOLDER --dump FILE           writes this build's decode of FILE to FOLDER/dump.raw
//                                                      (interleaved 32-bit floats)
#include "sound/SampleBank.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The loop is synthesised and written at this rate, and frameStarts hard-codes 44 100 Hz in its
// frame-length formula, so the two must agree.
constexpr double kRate = 44100.0;

// Frames are counted per channel (sample frames, not MP3 frames). Peak is the largest absolute
// sample over all channels, and mpg123Decode sets it to infinity on any non-finite sample, which
// makes the decode count as above full scale.
struct Decode
{
    juce::int64 frames = -1; // -1: refused, or no output
    float peak = 0.0f;
};

// 25 s of drums at 120 bpm: kicks, a backbeat and eighth-note hats, their loudness varied bar by bar.
juce::AudioBuffer<float> drumLoop()
{
    // 25 s at 44 100 Hz is 1 102 500 frames, which 50 beats half a second apart (120 bpm) fill
    // exactly.
    const int frames = (int) (kRate * 25.0);
    const double twoPi = juce::MathConstants<double>::twoPi;
    juce::AudioBuffer<float> b (2, frames);
    b.clear();
    // Fixed seed, so every folder that has to make loop.mp3 encodes the same audio.
    juce::Random random (25);
    for (int beat = 0; beat < 50; ++beat)
    {
        // One gain per beat, from 0.7 to 1.0, scales that beat's kick and snare alike.
        const auto gain = 0.7 + 0.3 * random.nextDouble();
        // Each hit lasts 0.3 s and a new one starts every half second. The at + i check cuts a
        // tail that would run past the buffer.
        for (int i = 0, at = (int) (beat * kRate * 0.5); i < (int) (kRate * 0.3) && at + i < frames; ++i)
        {
            const double t = i / kRate;
            // Kick: the phase term 4(1 - e^(-t/0.04)) adds 100·e^(-t/0.04) Hz, so the pitch falls
            // from 150 Hz to 50 Hz while the 80 ms envelope decays.
            auto sound = 0.45 * std::exp (-t / 0.08) * std::sin (twoPi * (50.0 * t + 4.0 * (1.0 - std::exp (-t / 0.04))));
            // Odd beats (2 and 4 of each bar) lay a snare of noise plus a 190 Hz tone over the
            // kick.
            if (beat % 2 == 1)
                sound += std::exp (-t / 0.06) * (0.15 * (2.0 * random.nextDouble() - 1.0) + 0.12 * std::sin (twoPi * 190.0 * t));
            for (int c = 0; c < 2; ++c)
                b.addSample (c, at + i, (float) (gain * sound));
        }
    }
    // 100 eighths, 0.25 s apart and 40 ms long. eighth % 2 alternates each hat between the left
    // and right channels.
    for (int eighth = 0; eighth < 100; ++eighth)
    {
        double previous = 0.0;
        for (int i = 0, at = (int) (eighth * kRate * 0.25); i < (int) (kRate * 0.04) && at + i < frames; ++i)
        {
            const double noise = 2.0 * random.nextDouble() - 1.0;
            // The difference of successive noise values tilts the hat toward high frequencies, and
            // the 10 ms envelope keeps it short.
            b.addSample (eighth % 2, at + i, (float) (0.12 * std::exp (-i / kRate / 0.01) * (noise - previous)));
            previous = noise;
        }
    }
    return b;
}

// True only when the shell reports exit status zero. A failing lame or mpg123 leaves no other
// trace.
bool run (const juce::String& command) { return std::system (command.toRawUTF8()) == 0; }

// The double quotes keep paths with spaces whole in the shell command.
juce::String quoted (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; }

// Refusal is signalled only by frames = -1, so an empty buffer still counts as decoded, with 0
// frames.
Decode peakOf (const juce::AudioBuffer<float>& b)
{
    Decode d;
    d.frames = b.getNumSamples();
    for (int c = 0; c < b.getNumChannels(); ++c)
        d.peak = std::max (d.peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return d;
}

Decode lameDecode (const juce::File& mp3, const juce::File& scratch)
{
    // The scratch name comes from the damaged file's stem, so threads working on different cases
    // never share a file.
    const auto wav = scratch.getChildFile (mp3.getFileNameWithoutExtension() + "-lame.wav");
    Decode d;
    // Frames stay -1 when lame exits with an error or its WAV cannot be read.
    if (run ("lame --quiet --decode " + quoted (mp3) + " " + quoted (wav) + " > /dev/null 2>&1"))
    {
        juce::WavAudioFormat format;
        if (std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true)); reader != nullptr)
        {
            juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&b, 0, b.getNumSamples(), 0, true, true);
            d = peakOf (b);
        }
    }
    // Deleted whether or not the decode worked, so the folder keeps only the damaged files and the
    // figures.
    wav.deleteFile();
    return d;
}

Decode mpg123Decode (const juce::File& mp3, const juce::File& scratch)
{
    const auto raw = scratch.getChildFile (mp3.getFileNameWithoutExtension() + "-mpg123.raw");
    Decode d;
    // The exit status is ignored, so samples written to stdout before mpg123 stops still count.
    // The shell redirect creates the file even when nothing is written, which gives 0 frames
    // rather than -1.
    run ("mpg123 -q -e f32 -s " + quoted (mp3) + " > " + quoted (raw) + " 2> /dev/null");
    juce::MemoryBlock bytes;
    if (raw.loadFileAsData (bytes))
    {
        const auto* x = static_cast<const float*> (bytes.getData());
        const auto samples = bytes.getSize() / sizeof (float);
        // Two samples per frame: the count assumes stereo output from the stereo loop.
        d.frames = (juce::int64) samples / 2;
        // Once a non-finite sample is seen, the peak stays infinite, because later maxima cannot
        // lower it.
        for (size_t i = 0; i < samples; ++i)
            if (std::isfinite (x[i]))
                d.peak = std::max (d.peak, std::abs (x[i]));
            else
                d.peak = std::numeric_limits<float>::infinity();
    }
    raw.deleteFile();
    return d;
}

Decode ourDecode (const juce::File& mp3)
{
    // A null data pointer from Engine::decodeSampleFile is taken as a refusal and reported as
    // frames -1.
    const auto result = Engine::decodeSampleFile (mp3);
    return result.data != nullptr ? peakOf (result.data->buffer) : Decode {};
}

// Where the frames of the stream start (a CBR 44.1 kHz MPEG-1 Layer III stream as lame writes it).
std::vector<size_t> frameStarts (const juce::MemoryBlock& mp3)
{
    // MPEG-1 Layer III bitrates in kbit/s by header index. The loop condition excludes index 0
    // (free format) and index 15.
    static constexpr int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    const auto* b = static_cast<const juce::uint8*> (mp3.getData());
    std::vector<size_t> starts;
    // The walk stops at the first offset without a sync word, MPEG-1 Layer III bits (the
    // protection bit is masked off) and a usable bitrate index. Only the stream's unbroken leading
    // run of frames is found.
    for (size_t pos = 0; pos + 4 <= mp3.getSize() && b[pos] == 0xff && (b[pos + 1] & 0xfe) == 0xfa && (b[pos + 2] >> 4) > 0
                         && (b[pos + 2] >> 4) < 15;)
    {
        starts.push_back (pos);
        // Frame length is 144·bitrate/sample rate plus the padding bit: at 128 kbit/s,
        // 144·128000/44100 gives 417 bytes by integer division, or 418 when padded.
        pos += (size_t) (144 * kbps[b[pos + 2] >> 4] * 1000 / 44100 + ((b[pos + 2] >> 1) & 1));
    }
    return starts;
}

// One damaged file and its three decodes. lame and mpg123 come from loadOrMakeReferences, and ours
// is filled in main.
struct Case
{
    juce::String name;
    juce::File file;
    Decode lame, mpg123, ours;
};

// The order matters: damage picks the fill by kind number (1 random, 2 0xFF, 3 headers), and kind
// 0 leaves the cleared block's zeros.
const char* const kKinds[] { "zeros", "random", "ff", "headers" };
constexpr int kSizes[] { 10, 50, 200, 1000, 5000, 20000 };
// 42 places × 4 kinds × 6 sizes × 2 (insert or over) = 2 016 cases.
constexpr int kPlaces = 42;

juce::MemoryBlock damage (int kind, int size, juce::Random& random, const juce::MemoryBlock& mp3, const std::vector<size_t>& frames)
{
    // The second argument clears the block, and that alone is the whole content of the zeros kind.
    juce::MemoryBlock d ((size_t) size, true);
    for (int i = 0; i < size; ++i)
    {
        if (kind == 1)
            d[i] = (char) random.nextInt (256);
        else if (kind == 2)
            d[i] = (char) 0xff;
        else if (kind == 3 && i % 4 == 0)
        {
            // One random draw per header, so kind 3 advances the shared generator in proportion to
            // size.
            const auto at = frames[(size_t) random.nextInt ((int) frames.size())];
            for (int j = 0; j < 4 && i + j < size; ++j)
                d[i + j] = mp3[at + (size_t) j];
        }
    }
    return d;
}

std::vector<Case> makeCases (const juce::File& folder, const juce::MemoryBlock& mp3)
{
    const auto frames = frameStarts (mp3);
    // Fixed seed, so places and damage bytes come out the same on every run, which lets two builds
    // meet identical files.
    juce::Random random (53);
    std::vector<Case> cases;
    const auto dir = folder.getChildFile ("damaged");
    dir.createDirectory();
    for (int place = 0; place < kPlaces; ++place)
    {
        // Anywhere after the first frames and before the last ones.
        const auto at = (size_t) (4096 + random.nextInt ((int) mp3.getSize() - 8192 - 20000));
        for (int kind = 0; kind < 4; ++kind)
            for (const int size : kSizes)
                for (const bool inserted : { true, false })
                {
                    Case c;
                    c.name = juce::String (inserted ? "insert" : "over") + " " + juce::String (size) + " " + kKinds[kind] + " at "
                           + juce::String ((juce::int64) at);
                    // Names follow case order, 0000.mp3 to 2015.mp3, which is also the line order
                    // of references.txt.
                    c.file = dir.getChildFile (juce::String (cases.size()).paddedLeft ('0', 4) + ".mp3");
                    // Made before the existence check, so the generator advances the same way
                    // whether or not the file is already on disk. Skipping it would shift every
                    // later place and byte away from the files in the folder.
                    const auto bytes = damage (kind, size, random, mp3, frames);
                    if (! c.file.existsAsFile())
                    {
                        juce::MemoryBlock out (mp3.getData(), at);
                        out.append (bytes.getData(), bytes.getSize());
                        // An insert resumes the original at the same offset and lengthens the file
                        // by size. Writing over skips size bytes and keeps the length.
                        const auto rest = at + (inserted ? 0 : bytes.getSize());
                        out.append (static_cast<const char*> (mp3.getData()) + rest, mp3.getSize() - rest);
                        c.file.replaceWithData (out.getData(), out.getSize());
                    }
                    cases.push_back (c);
                }
    }
    return cases;
}

// The references' figures, made once per folder: one line per file (lame frames, peak, mpg123 frames, peak).
void loadOrMakeReferences (std::vector<Case>& cases, const juce::File& folder, int jobs)
{
    const auto list = folder.getChildFile ("references.txt");
    juce::StringArray lines;
    lines.addLines (list.loadFileAsString());
    // A file with at least as many lines is taken as matching these cases. Fewer lines, or no
    // file, means every reference decode is run again.
    if (lines.size() >= (int) cases.size())
    {
        for (size_t i = 0; i < cases.size(); ++i)
        {
            juce::StringArray f;
            f.addTokens (lines[(int) i], " ", {});
            cases[i].lame = { f[0].getLargeIntValue(), f[1].getFloatValue() };
            cases[i].mpg123 = { f[2].getLargeIntValue(), f[3].getFloatValue() };
        }
        return;
    }

    // Threads pull the next index from the shared counter, so each case is decoded by exactly one
    // thread, which writes only to its own Case.
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back ([&]
        {
            for (size_t i; (i = next++) < cases.size();)
            {
                cases[i].lame = lameDecode (cases[i].file, folder);
                cases[i].mpg123 = mpg123Decode (cases[i].file, folder);
            }
        });
    for (auto& t : threads)
        t.join();

    juce::String text;
    for (const auto& c : cases)
        text << c.lame.frames << " " << c.lame.peak << " " << c.mpg123.frames << " " << c.mpg123.peak << "\n";
    list.replaceWithText (text);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: tolvo_eval_mp3_damage FOLDER [--jobs N] [--list]\n");
        return 2;
    }
    // Relative paths resolve against the working directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // Thread count when --jobs is absent. Given values below 1 are raised to 1.
    int jobs = 6;
    bool list = false;
    for (int i = 2; i < argc; ++i)
    {
        // --jobs without a following value, and unknown arguments, are ignored.
        if (std::strcmp (argv[i], "--jobs") == 0 && i + 1 < argc)
            jobs = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--list") == 0)
            list = true;
    }
    folder.createDirectory();
    // --dump acts only as FOLDER --dump FILE. Anywhere else it is ignored and a normal run
    // follows.
    if (argc == 4 && std::strcmp (argv[2], "--dump") == 0)
    {
        const auto decoded = Engine::decodeSampleFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
        if (decoded.data == nullptr)
        {
            std::printf ("refused: %s\n", decoded.error.toRawUTF8());
            return 1;
        }
        const auto dump = folder.getChildFile ("dump.raw");
        dump.deleteFile();
        juce::FileOutputStream out (dump);
        const auto& audio = decoded.data->buffer;
        // Frame-major order writes all channels of one frame before the next, which is the
        // interleaved layout.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < audio.getNumChannels(); ++c)
                out.writeFloat (audio.getSample (c, i));
        return 0;
    }

    const auto mp3File = folder.getChildFile ("loop.mp3");
    if (! mp3File.existsAsFile())
    {
        const auto wav = folder.getChildFile ("loop.wav");
        juce::WavAudioFormat format;
        {
            // The writer sits in its own block so it is destroyed, finishing and closing the WAV,
            // before lame reads the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), kRate, 2, 16, {}, 0));
            const auto loop = drumLoop();
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples()))
                return 1;
        }
        if (! run ("lame --quiet -b 128 " + quoted (wav) + " " + quoted (mp3File)))
        {
            std::fprintf (stderr, "lame failed\n");
            return 1;
        }
    }
    juce::MemoryBlock mp3;
    // loop.mp3 is made only once. Deleting it and the damaged folder forces new material.
    mp3File.loadFileAsData (mp3);

    auto cases = makeCases (folder, mp3);
    loadOrMakeReferences (cases, folder, jobs);
    // The undamaged decode sets the loudness bar for isLouder below.
    const auto clean = ourDecode (mp3File);
    // Printed only. The per-case test uses mpg123's decode of the damaged bytes instead.
    const auto cleanMpg123 = mpg123Decode (mp3File, folder);
    std::printf ("undamaged: %lld frames, peak %.3f (mpg123 program: %lld frames, peak %.3f)\n", (long long) clean.frames, clean.peak,
                 (long long) cleanMpg123.frames, cleanMpg123.peak);

    // Only this build's decodes are timed. Reference decodes happened earlier or were loaded.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back ([&]
        {
            for (size_t i; (i = next++) < cases.size();)
                cases[i].ours = ourDecode (cases[i].file);
        });
    for (auto& t : threads)
        t.join();

    int louder = 0, aboveFullScale = 0, refused = 0, lostWhereMpg123Decodes = 0, refusedWhereMpg123Decodes = 0;
    float loudest = 0.0f;
    for (const auto& c : cases)
    {
        const auto& o = c.ours;
        // A case is counted here when mpg123 keeps at least 95 % of lame's frames and stays at or
        // below full scale. For example, if lame gives 1 102 500 frames, mpg123 needs 1 047 375 or
        // more.
        const bool mpg123Clean = c.mpg123.frames >= 0.95 * (double) c.lame.frames && c.mpg123.peak <= 1.0f;
        // A refused decode is never louder, and the 0.001 margin keeps rounding-sized differences
        // from counting.
        const bool isLouder = o.frames >= 0 && o.peak > std::max (clean.peak, c.mpg123.peak) + 1.0e-3f;
        // Refusals (-1 frames) are short too, so lostWhereMpg123Decodes includes every case in
        // refusedWhereMpg123Decodes.
        const bool isShort = o.frames < 0.95 * (double) c.lame.frames;
        louder += isLouder;
        aboveFullScale += o.frames >= 0 && o.peak > 1.0f;
        refused += o.frames < 0;
        refusedWhereMpg123Decodes += o.frames < 0 && mpg123Clean;
        lostWhereMpg123Decodes += isShort && mpg123Clean;
        // Refusals carry peak 0 and leave the loudest figure alone.
        loudest = std::max (loudest, o.peak);
        // The label is the first that applies, in order LOUDER, REFUSED, SHORT, ABOVE 1.
        if (list && (isLouder || (isShort && mpg123Clean) || o.peak > 1.0f || o.frames < 0))
            std::printf ("  %s %-36s ours %lld frames peak %.3f, lame %lld, mpg123 %lld peak %.3f%s\n", c.file.getFileName().toRawUTF8(),
                         c.name.toRawUTF8(), (long long) o.frames, o.peak, (long long) c.lame.frames, (long long) c.mpg123.frames,
                         c.mpg123.peak, isLouder ? "  LOUDER" : o.frames < 0 ? "  REFUSED" : isShort && mpg123Clean ? "  SHORT" : "  ABOVE 1");
    }
    std::printf ("%zu damaged files, decoded in %.1f s\n", cases.size(), (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    std::printf ("louder than both the undamaged file and the mpg123 program: %d (loudest peak %.2f)\n", louder, loudest);
    std::printf ("above full scale: %d\n", aboveFullScale);
    std::printf ("refused: %d, of which the mpg123 program decodes >= 95 %% of lame's frames cleanly: %d\n", refused,
                 refusedWhereMpg123Decodes);
    std::printf ("refused or under 95 %% of lame's frames where the mpg123 program decodes >= 95 %% cleanly: %d\n",
                 lostWhereMpg123Decodes);
    return 0;
}
