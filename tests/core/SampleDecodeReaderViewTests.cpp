// Damaged and hostile files whose chunks or headers the framework's readers once parsed themselves: a
// second format chunk, metadata packed with entries, XML nested deeper than a stack holds, a FLAC total that
// makes the reader decode the whole stream to count it. The readers are shown only what the decoder judged,
// so each file ends in a refusal with its reason or in its true audio, with nothing beyond +24 dBFS.
#include "TestAudioFiles.h"
#include "decode/AudioFileProbe.h"
#include "decode/ReaderView.h"
#include "fuzz/ChecksumRepair.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace TestAudio;
namespace Text = AudioFileProbe::Text;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kFrames = 4000;

const juce::File damagedFixtures = juce::File (TOLVO_FIXTURES_DIR).getChildFile ("damaged");

juce::MemoryBlock written (const ScratchDir& scratch, juce::AudioFormat& format, const juce::AudioBuffer<float>& signal, int quality = 0)
{
    const auto file = scratch.file ("written" + format.getFileExtensions()[0]);
    EXPECT_TRUE (writeWithFormat (format, file, signal, kRate, 16, quality));
    return bytesOf (file);
}

std::vector<Chunk> inserted (std::vector<Chunk> chunks, const char* before, const Chunk& more)
{
    auto at = chunks.begin();
    while (at != chunks.end() && at->id != before)
        ++at;
    chunks.insert (at, more);
    return chunks;
}

// A chunk body of `count` entries, each written by `entry`, after `header`.
template <typename Entry>
juce::MemoryBlock packed (const juce::MemoryBlock& header, int count, Entry&& entry)
{
    juce::MemoryOutputStream out;
    out << header;
    for (int i = 0; i < count; ++i)
        entry (out, i);
    return out.getMemoryBlock();
}

juce::MemoryBlock littleEndianInts (std::initializer_list<int> values)
{
    juce::MemoryOutputStream out;
    for (const int v : values)
        out.writeInt (v);
    return out.getMemoryBlock();
}

// XML whose one element is nested `depth` deep.
juce::MemoryBlock nestedXml (int depth)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < depth; ++i)
        out.write ("<a>", 3);
    for (int i = 0; i < depth; ++i)
        out.write ("</a>", 4);
    return out.getMemoryBlock();
}

// A format chunk as a damaged file had it: more than 64 bits, the largest rate and a byte rate of
// 0x80000000, which the WAV reader divided by the rate it took as -1.
juce::MemoryBlock hostileFmt()
{
    juce::MemoryOutputStream out;
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt ((int) 0xffffffffu);
    out.writeInt ((int) 0x80000000u);
    out.writeShort (4);
    out.writeShort (72);
    return out.getMemoryBlock();
}

// The FLAC stream with the total its STREAMINFO gives (36 bits from the low half of its byte 13) replaced.
juce::MemoryBlock flacWithTotal (juce::MemoryBlock flac, juce::uint64 total)
{
    auto* p = static_cast<juce::uint8*> (flac.getData()) + 8 + 13;
    p[0] = (juce::uint8) ((p[0] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        p[1 + i] = (juce::uint8) (total >> (24 - 8 * i));
    return flac;
}

// The Ogg Vorbis file with the channel count its identification header gives (in the first page) set to
// `channels`, and its page checksums repaired: nothing but the decoder can tell.
juce::MemoryBlock withVorbisChannels (juce::MemoryBlock ogg, int channels)
{
    auto* b = static_cast<std::uint8_t*> (ogg.getData());
    const auto header = 27 + (size_t) b[26]; // after the page header and its segment table
    EXPECT_EQ (std::memcmp (b + header, "\x01vorbis", 7), 0);
    b[header + 11] = (std::uint8_t) channels;
    ChecksumRepair::repairOggPages (b, ogg.getSize());
    return ogg;
}

juce::MemoryBlock doubleFrames (const std::vector<double>& samples)
{
    juce::MemoryOutputStream out;
    for (double s : samples)
        out.writeDouble (s);
    return out.getMemoryBlock();
}

Engine::DecodeResult decodeBytes (const ScratchDir& scratch, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeBytes (file, bytes));
    return Engine::decodeSampleFile (file);
}
} // namespace

// Each row ends in its refusal text, or decodes sample for sample as the file it was made from.
TEST (SampleDecodeReaderView, DamagedFilesEndInTheirRefusalOrTheirTrueAudio)
{
    ScratchDir scratch;
    const auto signal = makeSignal (2, kFrames);
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;

    const auto wav = written (scratch, wavFormat, signal);
    const auto aiff = written (scratch, aiffFormat, signal);
    const auto flac = written (scratch, flacFormat, signal);
    const auto stereoOgg = written (scratch, oggFormat, signal, 4);
    const auto monoOgg = written (scratch, oggFormat, makeSignal (1, kFrames), 4);
    const auto refusedSetupOgg = bytesOf (damagedFixtures.getChildFile ("ogg-setup-codebooks.ogg"));
    ASSERT_FALSE (refusedSetupOgg.isEmpty());
    // oggenc -q 1 of a 1 s mono beat (a kick and a snare, each followed by silence): whole, it decodes.
    const auto monoBeatOgg = bytesOf (damagedFixtures.getChildFile ("ogg-mono-beat.ogg"));
    ASSERT_FALSE (monoBeatOgg.isEmpty());

    const auto reference = [&scratch] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto result = decodeBytes (scratch, name, bytes);
        EXPECT_NE (result.data, nullptr) << name << ": " << result.error;
        return result.data;
    };
    const auto wavRef = reference ("ref.wav", wav);
    const auto aiffRef = reference ("ref.aiff", aiff);
    const auto flacRef = reference ("ref.flac", flac);
    ASSERT_TRUE (wavRef && aiffRef && flacRef);
    ASSERT_NE (reference ("beat.ogg", monoBeatOgg), nullptr);

    const auto w = chunksOf (wav, false);
    const auto a = chunksOf (aiff, true);
    const auto pcmFmt = Chunk { "fmt ", fmtBody (1, 2, 44100, 16) };
    const auto oggFmt = Chunk { "fmt ", fmtBody (0x674f, 2, 44100, 16) }; // WAVE_FORMAT_OGG_VORBIS_MODE_1
    const auto beforeWavData = [&w] (const Chunk& c) { return riffFile (inserted (w, "data", c)); };
    const auto beforeSound = [&a] (const Chunk& c) { return aiffFile (inserted (a, "SSND", c)); };
    const int oneMiB = 1 << 20;

    juce::MemoryBlock count65535InTwelveBytes (12, true);
    count65535InTwelveBytes[0] = (char) 0xff;
    count65535InTwelveBytes[1] = (char) 0xff;

    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::String error;                                  // empty: decodes as `reference`
        std::shared_ptr<const Engine::SampleData> reference;
    };
    const Case cases[] = {
        // An earlier format chunk naming Ogg Vorbis over an Ogg stream: the WAV reader handed the file to the
        // Ogg reader without any of the decoder's Ogg checks.
        { "Ogg in WAV, stereo chained to mono", "ogg-chained.wav", riffFile ({ oggFmt, pcmFmt, { "data", joined ({ stereoOgg, monoOgg }) } }), Text::damaged, {} },
        { "Ogg in WAV, a setup header the Ogg check refuses", "ogg-setup.wav", riffFile ({ oggFmt, pcmFmt, { "data", refusedSetupOgg } }), Text::damaged, {} },
        { "Ogg in WAV, a plain stream", "ogg-plain.wav", riffFile ({ oggFmt, pcmFmt, { "data", stereoOgg } }), Text::damaged, {} },
        { "Ogg in WAV, its only format", "ogg-only.wav", riffFile ({ oggFmt, { "data", stereoOgg } }), Text::unsupportedEncoding, {} },
        { "an earlier fmt with 72 bits, the largest rate and byte rate INT_MIN", "int-min.wav", riffFile ({ { "fmt ", hostileFmt() }, pcmFmt, w.back() }), Text::damaged, {} },
        { "that fmt alone", "int-min-alone.wav", riffFile ({ { "fmt ", hostileFmt() }, w.back() }), Text::unsupportedBits (72), {} },
        // Metadata the readers parsed: XML deeper than a thread's stack, entries by the hundred thousand.
        { "iXML nested 40 000 deep", "ixml.wav", beforeWavData ({ "iXML", nestedXml (40000) }), {}, wavRef },
        { "axml nested 40 000 deep", "axml.wav", beforeWavData ({ "axml", nestedXml (40000) }), {}, wavRef },
        { "cue packed with entries", "cue.wav",
          beforeWavData ({ "cue ", packed (littleEndianInts ({ oneMiB / 24 }), oneMiB / 24, [] (auto& out, int i) { out << littleEndianInts ({ i, i, 0x61746164, 0, 0, i }); }) }), {}, wavRef },
        { "smpl packed with loops", "smpl.wav",
          beforeWavData ({ "smpl", packed (littleEndianInts ({ 0, 0, 22675, 60, 0, 0, 0, oneMiB / 24, 0 }), oneMiB / 24, [] (auto& out, int i) { out << littleEndianInts ({ i, 0, i, i + 1, 0, 0 }); }) }), {}, wavRef },
        { "LIST/adtl packed with labels", "adtl.wav",
          beforeWavData ({ "LIST", packed (juce::MemoryBlock ("adtl", 4), oneMiB / 16, [] (auto& out, int i) { out.write ("labl", 4); out.writeInt (8); out.writeInt (i); out.write ("abc", 4); }) }), {}, wavRef },
        { "LIST/INFO packed with texts", "info.wav",
          beforeWavData ({ "LIST", packed (juce::MemoryBlock ("INFO", 4), oneMiB / 12, [] (auto& out, int) { out.write ("INAM", 4); out.writeInt (4); out.write ("abc", 4); }) }), {}, wavRef },
        { "MARK with 65 535 markers", "mark.aiff",
          beforeSound ({ "MARK", packed (juce::MemoryBlock ("\xff\xff", 2), 65535, [] (auto& out, int i) { out.writeShortBigEndian ((short) i); out.writeIntBigEndian (i); out.writeShort (0); }) }), {}, aiffRef },
        { "COMT with 65 535 comments", "comt.aiff",
          beforeSound ({ "COMT", packed (juce::MemoryBlock ("\xff\xff", 2), 65535, [] (auto& out, int i) { out.writeIntBigEndian (i); out.writeShortBigEndian ((short) i); out.writeShort (0); }) }), {}, aiffRef },
        { "MARK claiming 65 535 markers in 12 bytes", "mark-count.aiff", beforeSound ({ "MARK", count65535InTwelveBytes }), {}, aiffRef },
        // A FLAC total the reader would count by decoding the whole stream first.
        { "FLAC total 0 (unknown)", "total-0.flac", flacWithTotal (flac, 0), {}, flacRef },
        { "FLAC total 2^32", "total-2-32.flac", flacWithTotal (flac, (juce::uint64) 1 << 32), {}, flacRef },
        // Float samples that are no numbers count as damaged samples: a file of nothing else is damaged.
        { "float WAV made entirely of NaN", "all-nan.wav",
          rawWav (3, 2, 44100, 32, floatFrames (std::vector<float> (2 * kFrames, std::numeric_limits<float>::quiet_NaN())), 8 * kFrames), Text::damaged, {} },
        { "64-bit float WAV made entirely of values beyond the float range", "all-huge.wav",
          rawWav (3, 2, 44100, 64, doubleFrames (std::vector<double> (2 * kFrames, -1.0e300)), 16 * kFrames), Text::damaged, {} },
        // A mono stream whose identification header was edited to more channels: the decoder reads the
        // packets' floors and residues for channels they do not hold, and plays garbage.
        { "mono Ogg Vorbis edited to 2 channels", "beat-2.ogg", withVorbisChannels (monoBeatOgg, 2), Text::damaged, {} },
        { "mono Ogg Vorbis edited to 4 channels", "beat-4.ogg", withVorbisChannels (monoBeatOgg, 4), Text::damaged, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = decodeBytes (scratch, c.fileName, c.bytes);
        EXPECT_EQ (result.error, c.error);

        if (c.reference == nullptr)
        {
            EXPECT_EQ (result.data, nullptr);
            continue;
        }

        ASSERT_NE (result.data, nullptr);
        const auto& decoded = result.data->buffer;
        const auto& expected = c.reference->buffer;
        EXPECT_EQ (result.data->sampleRate, c.reference->sampleRate);
        ASSERT_EQ (decoded.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (decoded.getNumSamples(), kFrames);
        ASSERT_EQ (expected.getNumSamples(), kFrames);
        for (int ch = 0; ch < decoded.getNumChannels(); ++ch)
            for (int i = 0; i < kFrames; ++i)
                ASSERT_EQ (decoded.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", frame " << i;
    }
}

// The reader is shown 64-bit samples as 32-bit ones wherever its reads start and end: read in pieces of
// any size, the view gives what it gives when read whole.
TEST (SampleDecodeReaderView, TranscodedSamplesReadAlikeInPiecesOfAnySize)
{
    constexpr int frames = 3000, channels = 2, before = 13;
    std::vector<double> values;
    for (int i = 0; i < frames * channels; ++i)
        values.push_back (std::sin (0.001 * i) + 1.0e-9 * i); // more precision than a float holds
    const auto file = joined ({ juce::MemoryBlock ((size_t) before, true), doubleFrames (values) });

    AudioFileProbe::PcmFormat format;
    format.encoding = AudioFileProbe::SampleEncoding::ieeeFloat;
    format.channels = channels;
    format.bits = 64;
    format.blockAlign = 16;
    format.wavRate = 44100;
    const auto view = AudioFileProbe::pcmView (format, true, before, frames);

    const auto readInPieces = [&] (int piece)
    {
        auto stream = AudioFileProbe::openReaderView (std::make_unique<juce::MemoryInputStream> (file, false), view);
        juce::MemoryBlock out, buffer ((size_t) piece);
        for (int got; (got = stream->read (buffer.getData(), piece)) > 0;)
            out.append (buffer.getData(), (size_t) got);
        return out;
    };

    const auto whole = readInPieces (1 << 20);
    ASSERT_EQ (whole.getSize(), view.head.getSize() + (size_t) (frames * channels * 4));
    juce::MemoryInputStream shown (whole, false);
    shown.setPosition ((juce::int64) view.head.getSize());
    for (const double v : values)
        ASSERT_EQ (shown.readFloat(), (float) v);

    for (const int piece : { 1, 3, 4, 7, 4099 })
        EXPECT_TRUE (readInPieces (piece) == whole) << "pieces of " << piece << " bytes";
}

// The stretches left out of an MPEG stream's view (tags and damage between frames) are not shown, and the
// bytes replaced (the side information of frames that decode as silence) are shown in place of the file's
// own, wherever reads start and end: the view reads as its head, then the bytes between the stretches.
TEST (SampleDecodeReaderView, LeftOutStretchesAreNotShownAndReplacedBytesAreWhereverReadsStartAndEnd)
{
    juce::MemoryBlock file (1000);
    for (size_t i = 0; i < file.getSize(); ++i)
        file[i] = (char) (i * 7 % 251);

    AudioFileProbe::ReaderView view;
    view.head = juce::MemoryBlock ("head", 4);
    view.start = 10;
    view.bytes = 900;
    // One reaching back before the start, two side by side, one of a byte, one past the end.
    view.leftOut = { { 5, 20 }, { 100, 150 }, { 150, 160 }, { 400, 401 }, { 890, 2000 } };
    // One right after a stretch left out, one right before another, one in the middle of the bytes shown.
    view.replaced = { { 160, juce::MemoryBlock ("ABC", 3) }, { 398, juce::MemoryBlock ("de", 2) }, { 500, juce::MemoryBlock ("fghij", 5) } };
    auto shown = file;
    for (const auto& r : view.replaced)
        shown.copyFrom (r.bytes.getData(), (int) r.at, r.bytes.getSize());
    const auto expected = joined ({ view.head, juce::MemoryBlock (shown.begin() + 20, 80), juce::MemoryBlock (shown.begin() + 160, 240),
                                    juce::MemoryBlock (shown.begin() + 401, 489) });

    for (const int piece : { 1, 3, 80, 4099 })
    {
        auto stream = AudioFileProbe::openReaderView (std::make_unique<juce::MemoryInputStream> (file, false), view);
        EXPECT_EQ (stream->getTotalLength(), (juce::int64) expected.getSize());
        juce::MemoryBlock out, buffer ((size_t) piece);
        for (int got; (got = stream->read (buffer.getData(), piece)) > 0;)
            out.append (buffer.getData(), (size_t) got);
        EXPECT_TRUE (out == expected) << "pieces of " << piece << " bytes";

        // Read again from anywhere.
        for (const juce::int64 at : { 0, 3, 83, 84, 323, 324, 500, 811 })
        {
            ASSERT_TRUE (stream->setPosition (at));
            const auto got = stream->read (buffer.getData(), piece);
            EXPECT_EQ (got, (int) std::min<juce::int64> (piece, (juce::int64) expected.getSize() - at)) << "at " << at;
            EXPECT_EQ (std::memcmp (buffer.getData(), expected.begin() + at, (size_t) std::max (0, got)), 0) << "at " << at;
        }
    }
}
