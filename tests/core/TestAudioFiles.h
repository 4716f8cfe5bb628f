#pragma once

// Helpers for tests that need real audio files on disk: written by JUCE's own writers, or crafted
// byte by byte where a writer would refuse (hostile headers, non-finite float data).

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace TestAudio
{
// A folder name no other test process picks: CTest runs many processes at once, and a name that is
// merely free when asked for can be taken by two of them.
inline juce::String uniqueName (const juce::String& prefix)
{
    return prefix + "-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt64());
}

// A scratch folder under the system temp folder, removed when the fixture goes.
struct ScratchDir
{
    ScratchDir()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile (uniqueName ("tolvo-test")))
    {
        dir.createDirectory();
    }
    ~ScratchDir() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    juce::File dir;
};

// Channel c, frame i: a different sine per channel, well inside full scale.
inline float testSignal (int channel, int frame)
{
    return 0.5f * std::sin (0.01f * (float) (channel + 1) * (float) frame);
}

inline juce::AudioBuffer<float> makeSignal (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, testSignal (c, i));
    return b;
}

inline bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& data,
                             double rate, int bits, int quality = 0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) data.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return data.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
}

// A RIFF/WAVE file with a free hand over the header: format tag (1 PCM, 3 float), channels, rate, bits,
// the data bytes and the data length the header claims.
inline juce::MemoryBlock rawWav (int formatTag, int channels, juce::uint32 rate, int bits,
                                 const juce::MemoryBlock& data, juce::uint32 claimedDataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + data.getSize()));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) (channels * bits / 8)));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    out.write (data.getData(), data.getSize());
    return out.getMemoryBlock();
}

// One chunk of a RIFF or AIFF file: its id, its bytes and the size its header claims (the real size
// when left at -1).
struct Chunk
{
    juce::String id;
    juce::MemoryBlock body;
    juce::int64 claimedSize = -1;
};

inline juce::MemoryBlock fmtBody (int formatTag, int channels, juce::uint32 rate, int bits)
{
    juce::MemoryOutputStream out;
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) (channels * ((bits + 7) / 8))));
    out.writeShort ((short) (channels * ((bits + 7) / 8)));
    out.writeShort ((short) bits);
    return out.getMemoryBlock();
}

// The chunks one after another, each padded to an even size, sizes little- or big-endian.
inline juce::MemoryBlock chunkBytes (const std::vector<Chunk>& chunks, bool bigEndian)
{
    juce::MemoryOutputStream body;
    for (const auto& c : chunks)
    {
        const auto size = (int) (juce::uint32) (c.claimedSize >= 0 ? c.claimedSize : (juce::int64) c.body.getSize());
        body.write (c.id.toRawUTF8(), 4);
        if (bigEndian)
            body.writeIntBigEndian (size);
        else
            body.writeInt (size);
        body.write (c.body.getData(), c.body.getSize());
        if (c.body.getSize() & 1)
            body.writeByte (0);
    }
    return body.getMemoryBlock();
}

// A RIFF/WAVE file (or RF64 with a ds64 chunk first, passed among the chunks) built from its chunks.
inline juce::MemoryBlock riffFile (const std::vector<Chunk>& chunks, const char* magic = "RIFF")
{
    const auto body = chunkBytes (chunks, false);
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeInt (juce::String (magic) == "RF64" ? -1 : (int) (4 + body.getSize()));
    out.write ("WAVE", 4);
    out << body;
    return out.getMemoryBlock();
}

// The top-level chunks of a RIFF or FORM file, each with its real body.
inline std::vector<Chunk> chunksOf (const juce::MemoryBlock& file, bool bigEndian)
{
    std::vector<Chunk> chunks;
    juce::MemoryInputStream in (file, false);
    in.setPosition (12);
    while (in.getNumBytesRemaining() >= 8)
    {
        char id[5] = {};
        in.read (id, 4);
        const auto size = (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
        juce::MemoryBlock body;
        in.readIntoMemoryBlock (body, (ssize_t) size);
        chunks.push_back ({ id, body });
        in.skipNextBytes (size & 1);
    }
    return chunks;
}

// A FORM/AIFF file built from its chunks.
inline juce::MemoryBlock aiffFile (const std::vector<Chunk>& chunks)
{
    const auto body = chunkBytes (chunks, true);
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + body.getSize()));
    out.write ("AIFF", 4);
    out << body;
    return out.getMemoryBlock();
}

// An AIFF COMM chunk body: channels, frames, bits and a whole-number rate as an 80-bit float.
inline juce::MemoryBlock commBody (int channels, juce::uint32 frames, int bits, juce::uint32 rate)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian ((short) bits);
    int exponent = 31;
    juce::uint32 mantissa = rate;
    while ((mantissa & 0x80000000u) == 0 && exponent > 0)
    {
        mantissa <<= 1;
        --exponent;
    }
    out.writeShortBigEndian ((short) (16383 + exponent));
    out.writeIntBigEndian ((int) mantissa);
    out.writeIntBigEndian (0);
    return out.getMemoryBlock();
}

// An AIFF SSND chunk body: offset and block size 0, then the sample bytes.
inline juce::MemoryBlock ssndBody (const juce::MemoryBlock& samples)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out << samples;
    return out.getMemoryBlock();
}

inline juce::MemoryBlock floatFrames (const std::vector<float>& samples)
{
    juce::MemoryOutputStream out;
    for (float s : samples)
        out.writeFloat (s);
    return out.getMemoryBlock();
}

// No bytes make an empty file (the framework's replaceWithData deletes the file instead).
inline bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.deleteFile();
    return bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize());
}

// MP3 files are made by the lame encoder, when it is installed.
inline bool haveLame() { return std::system ("command -v lame > /dev/null 2>&1") == 0; }

// The signal as a 16-bit WAV at `rate`, encoded by lame with the given options (e.g. "-b 192", "-t");
// a file that does not exist when that fails.
inline juce::File encodeMp3 (const ScratchDir& scratch, const juce::AudioBuffer<float>& signal, double rate,
                             const juce::String& name, const juce::String& options = {})
{
    auto wav = scratch.file (name + ".wav");
    auto mp3 = scratch.file (name + ".mp3");
    juce::WavAudioFormat format;
    if (! writeWithFormat (format, wav, signal, rate, 16))
        return {};
    const auto command = "lame --quiet " + options + " \"" + wav.getFullPathName() + "\" \"" + mp3.getFullPathName() + "\"";
    return std::system (command.toRawUTF8()) == 0 ? mp3 : juce::File();
}

// lame's own decode of an MP3 file (its --decode, a 16-bit WAV), read back as float; no channels when
// that fails.
inline juce::AudioBuffer<float> decodeWithLame (const ScratchDir& scratch, const juce::File& mp3)
{
    const auto wav = scratch.file (mp3.getFileNameWithoutExtension() + "-lame.wav");
    const auto command = "lame --quiet --decode \"" + mp3.getFullPathName() + "\" \"" + wav.getFullPathName() + "\"";
    if (std::system (command.toRawUTF8()) != 0)
        return {};
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);
    return decoded;
}

// The whole contents of a file.
inline juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

// The parts one after another.
inline juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

// Sample layouts the framework's writers do not write are made by sox, when it is installed.
inline bool haveSox() { return std::system ("command -v sox > /dev/null 2>&1") == 0; }

// The WAV converted by sox (without dither) with the given output options, e.g. "-e floating-point -b 64",
// into a file named `name`, whose extension gives the format; empty when that fails.
inline juce::MemoryBlock soxConverted (const ScratchDir& scratch, const juce::MemoryBlock& wav, const juce::String& options,
                                       const juce::String& name)
{
    const auto in = scratch.file ("sox-input.wav");
    const auto out = scratch.file (name);
    if (! writeBytes (in, wav))
        return {};
    const auto command = "sox -D \"" + in.getFullPathName() + "\" " + options + " \"" + out.getFullPathName() + "\" 2> /dev/null";
    return std::system (command.toRawUTF8()) == 0 ? bytesOf (out) : juce::MemoryBlock();
}

} // namespace TestAudio
