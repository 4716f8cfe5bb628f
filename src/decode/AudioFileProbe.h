#pragma once

#include <juce_core/juce_core.h>

// Looks at an audio file's own structure before a framework reader is let near it: refuses files whose
// headers would make a reader allocate what the file does not hold or read what it cannot decode, and
// finds how much audio the file really holds where the framework's readers would guess (a header's
// claim, an MPEG length estimate) and fill the rest with silence.
namespace AudioFileProbe
{
// What a probe found. A non-empty error refuses the file with that text.
struct Layout
{
    juce::String error;
    juce::int64 frames = -1;   // frames the file really holds; -1 when the reader's own count stands
    bool exact = false;        // frames replaces the reader's count (else it only caps it)
    int blockFrames = 0;       // the decoder delivers whole blocks of this many frames (0: no such unit)
    juce::int64 skipFrames = 0; // frames of codec delay at the start that are not part of the audio
    juce::int64 keepFrames = -1; // after the skip, the frames that are the audio (-1: all that follow)
    juce::int64 readerBytes = -1; // the reader is shown only the file's first readerBytes bytes (-1: all)
    juce::int64 readerStart = 0;  // ... and nothing before this byte: the reader takes it as the file's start
};

// Metadata chunks that the framework reads into memory are refused above this size: no real one comes close.
constexpr juce::int64 kMaxMetadataChunkBytes = 16 << 20;

// A WAV or AIFF file with more chunks than this before its audio is refused as damaged: no real file comes
// close, and the framework's readers step through every chunk with reads of their own.
constexpr int kMaxChunks = 4096;

// RIFF/RF64 WAVE and FORM AIFF/AIFC: walks the chunk headers the framework's reader would visit up to the
// end of the format and sound data chunks (the reader is shown no more of the file), checking the
// following ones only up to kMaxChunks in all.
Layout probeWav (juce::InputStream& in);
Layout probeAiff (juce::InputStream& in);

// MPEG audio: finds the stream's first real frame, counts the frames and reads the encoder's delay and
// padding from a LAME/Info tag.
Layout probeMp3 (juce::InputStream& in);

// FLAC: decodes up to maxSeconds of audio (never more than maxFrames frames) to find where the stream
// really ends and whether it is damaged.
Layout probeFlac (juce::InputStream& in, double maxSeconds, juce::int64 maxFrames);

// Ogg Vorbis: walks the pages of the file's first Vorbis stream up to maxSeconds of audio (never more than
// maxFrames frames), checks its headers and positions, and counts the frames it really delivers. Other
// streams in the file, chained or carried alongside, and whatever follows the audio are left unread.
Layout probeOgg (juce::InputStream& in, double maxSeconds, juce::int64 maxFrames);

// True when the stream starts the way a file of one of the formats read starts (a WAV, AIFF, FLAC or
// Ogg header, an ID3 tag or an MPEG audio frame header).
bool startsWithAudioHeader (juce::InputStream& in);

// Texts shared by the probes and the decoder.
namespace Text
{
    inline const char* const notAudio = "This is not an audio file";
    inline const char* const noAudio = "The file holds no audio";
    inline const char* const damaged = "The file is damaged";
    inline const char* const chunkPastEnd = "The file is damaged (a chunk runs past its end)";
    inline const char* const chunkTooLarge = "The file is damaged (a metadata chunk is too large)";
    inline const char* const unsupportedEncoding = "The file's audio encoding is not supported";

    inline juce::String unsupportedBits (int bits)
    {
        return juce::String (bits) + "-bit samples are not supported";
    }
}
} // namespace AudioFileProbe
