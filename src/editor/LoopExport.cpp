/*
 * Writes the loop out as MIDI or WAV, either to a chosen file or into a per-user folder under the
 * temporary directory for dragging. Processor state is read under stateLock and copied out, and
 * the file is written after the lock is released. writeDragFile chains the pieces: dragFolder vets
 * the folder, dragStem and newDragFile pick an unused name, and write dispatches on the kind.
 */
#include "editor/LoopExport.h"

#include "plugin/MidiTools.h"
#include "plugin/WavWriter.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace LoopExport
{
namespace
{
// Used while the processor reports a sample rate of 0 or below.
constexpr double kFallbackRate = 44100.0;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
// The temporary folder is shared: someone else may have put a folder or a link there under our name.
bool isOwnPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    // lstat does not follow links, so a link under our name fails the directory test below.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    // If group or others hold any permission bits, the folder is accepted only once chmod to 0700
    // succeeds.
    return (info.st_mode & 077) == 0 || ::chmod (folder.getFullPathName().toRawUTF8(), 0700) == 0;
}

juce::String userTag()
{
    // The effective user id keeps each user's folder name apart in the shared temporary directory.
    return juce::String ((juce::int64) ::geteuid());
}
#else
bool isOwnPrivateFolder (const juce::File& folder)
{
    return folder.isDirectory();
}

juce::String userTag()
{
    return juce::File::createLegalFileName (juce::SystemStats::getLogonName());
}
#endif
} // namespace

double bounceRate (const TolvoAudioProcessor& processor)
{
    const double rate = processor.getSampleRate();
    return rate > 0.0 ? rate : kFallbackRate;
}

bool writeMidi (const TolvoAudioProcessor& processor, const juce::File& target)
{
    juce::MidiFile midi;
    {
        const juce::ScopedLock lock (processor.stateLock);
        // The whole MIDI file is built under the lock; the disk write follows outside it.
        midi = MidiTools::buildMidiFile (processor.analysisResult.hits, processor.noteMap,
                                           processor.analysisResult.bpm, processor.exportOptions);
    }
    return MidiTools::writeMidiFile (midi, target);
}

bool writeAudio (TolvoAudioProcessor& processor, const juce::File& target)
{
    const double rate = bounceRate (processor);
    return writeWavFile (processor.renderBounceForFile (rate), rate, target);
}

bool write (Kind kind, TolvoAudioProcessor& processor, const juce::File& target)
{
    return kind == Kind::midi ? writeMidi (processor, target) : writeAudio (processor, target);
}

const char* extension (Kind kind)
{
    return kind == Kind::midi ? ".mid" : ".wav";
}

juce::File withExtension (const juce::File& chosen, Kind kind)
{
    const auto accepted = kind == Kind::midi ? ".mid;.midi" : ".wav;.wave";
    if (chosen.hasFileExtension (accepted))
        return chosen;

    // Example: "beat" becomes "beat.mid", "beat.MIDI" is kept, and "beat.wav" exported as MIDI
    // becomes "beat.wav.mid".
    return chosen.getSiblingFile (chosen.getFileName() + extension (kind));
}

juce::File dragFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tolvo-drag-" + userTag());

    // A failed create needs no handling here: the ownership check below then rejects the path.
    if (! folder.isDirectory())
        folder.createDirectory();

    return isOwnPrivateFolder (folder) ? folder : juce::File();
}

juce::String dragStem (const TolvoAudioProcessor& processor, Kind kind)
{
    const auto source = [&processor] { const juce::ScopedLock lock (processor.stateLock); return processor.sourceFile; }();
    const auto stem = source.existsAsFile() ? source.getFileNameWithoutExtension() : juce::String ("TOLVO Export");
    return kind == Kind::audio ? stem + " (resynth)" : stem;
}

juce::File newDragFile (const juce::File& folder, const juce::String& stem, Kind kind)
{
    const auto now = juce::Time::getCurrentTime();
    const auto base = juce::File::createLegalFileName (stem) + "_" + now.formatted ("%Y%m%d-%H%M%S")
                      + juce::String::formatted ("-%03d", now.getMilliseconds());

    auto file = folder.getChildFile (base + extension (kind));
    // isSymbolicLink is checked as well, since a dangling link can report that no file exists.
    for (int n = 2; file.exists() || file.isSymbolicLink(); ++n)
        file = folder.getChildFile (base + "-" + juce::String (n) + extension (kind));

    return file;
}

juce::File writeDragFile (TolvoAudioProcessor& processor, Kind kind)
{
    const auto folder = dragFolder();
    if (folder == juce::File())
        return {};

    const auto file = newDragFile (folder, dragStem (processor, kind), kind);
    return write (kind, processor, file) ? file : juce::File();
}
} // namespace LoopExport
