#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Engine
{
// One decoded audio file. Shared as std::shared_ptr<const SampleData> and never changed after decoding.
struct SampleData
{
    juce::AudioBuffer<float> buffer; // one channel for a mono file, else the file's first two
    double sampleRate = 44100.0;
    juce::String fileName;
};

// Decoding limits. Every decoded file is cut to 30 s at its own rate; files claiming a rate above the
// highest one accepted are refused, which also bounds the frame count of any decoded file, and so are
// files claiming a rate below the lowest one (no recording is made that slowly: such a header is damaged).
constexpr double kMaxDecodeSeconds = 30.0;
constexpr double kFallbackSampleRate = 44100.0;
constexpr double kMinFileSampleRate = 1000.0;
constexpr double kMaxFileSampleRate = 384000.0;
constexpr int kMaxDecodedFrames = 11520000; // 30 s at kMaxFileSampleRate

// The process-wide audio-format manager: WAV (default), AIFF, FLAC, Ogg Vorbis, the platform decoder
// where there is one, MP3. Filled once on first use; safe to call from several threads.
juce::AudioFormatManager& sharedFormatManager();

// The extensions of the files the decoder takes (lower case, with their dot), and whether a file has one
// of them, in any letter case. The extension only admits a file: its bytes decide its format.
const juce::StringArray& audioFileExtensions();
bool hasAudioFileExtension (const juce::File& file);

// The error of a file that did not fit in memory; loaders that copy decoded audio report the same.
inline constexpr const char* kOutOfMemory = "Not enough memory to load the file";

// A decoded file, or why there is none: a short plain text for a status line, empty on success.
struct DecodeResult
{
    std::shared_ptr<const SampleData> data;
    juce::String error;
};

// The one decoder of the system (one-shots, loops, stems, reference one-shots). At most 30 s and two
// channels. Only audio the file really holds is returned: a file cut short gives the audio up to the cut,
// and a file from which no audio decodes, whose audio is damaged part-way, or whose headers are not to be
// trusted gives no data and an error. Never throws.
DecodeResult decodeSampleFile (const juce::File& file);

// decodeSampleFile without the reason: null when nothing could be decoded.
std::shared_ptr<const SampleData> loadSampleFile (const juce::File& file);
} // namespace Engine
