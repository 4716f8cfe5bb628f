/*
 * Keeps one process-wide format manager, with its readers registered once, and the list of file
 * extensions the decoder accepts.
 */
#include "decode/SampleDecode.h"

#include "decode/Mpg123Format.h"

#include <mutex>

namespace Engine
{
juce::AudioFormatManager& sharedFormatManager()
{
    static juce::AudioFormatManager manager;
    static std::once_flag registered;

    // call_once registers the formats exactly once, even when several threads ask at the same
    // time; the WAV reader, registered with true, becomes the default format.
    std::call_once (registered, [] {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
       #if JUCE_MAC || JUCE_IOS
        manager.registerFormat (new juce::CoreAudioFormat(), false);
       #else
        manager.registerFormat (new Mpg123AudioFormat(), false); // in the system decoder's place
       #endif
        manager.registerFormat (new juce::MP3AudioFormat(), false);
    });

    return manager;
}

const juce::StringArray& audioFileExtensions()
{
    static const juce::StringArray extensions { ".wav", ".wave", ".bwf", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".mp3" };
    return extensions;
}

bool hasAudioFileExtension (const juce::File& file)
{
    // The extension is compared lowercased and with its dot, so "Song.MP3" matches ".mp3"; a name
    // with no extension never matches.
    return audioFileExtensions().contains (file.getFileExtension().toLowerCase());
}
} // namespace Engine
