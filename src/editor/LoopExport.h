#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_core/juce_core.h>

// Taking the analysed loop out of the plug-in: the hit list as a MIDI file and the resynthesised
// loop as a WAV bounce, written where the user chose or into the drag folder for a drag onto a
// host track. Message thread.
namespace LoopExport
{
enum class Kind
{
    midi,
    audio
};

// The rate a bounce renders at: the host's, or 44.1 kHz before the host gave one.
double bounceRate (const TolvoAudioProcessor& processor);

// The hit list with the note map, tempo and export options, as a standard MIDI file.
bool writeMidi (const TolvoAudioProcessor& processor, const juce::File& target);
// The resynthesised loop, bounced and written as a 24-bit WAV file; a bounce that would pass full
// scale is lowered below it, and the processor's export notice says by how much.
bool writeAudio (TolvoAudioProcessor& processor, const juce::File& target);
bool write (Kind kind, TolvoAudioProcessor& processor, const juce::File& target);

// ".mid" or ".wav".
const char* extension (Kind kind);

// The chosen file, with the export's extension added when its name does not already end in it
// (".mid"/".midi", ".wav"/".wave", any letter case): the Linux save dialog adds none.
juce::File withExtension (const juce::File& chosen, Kind kind);

// The folder drag files go to: one per user under the temporary folder, created when missing, and
// used only when it is a real folder (not a link) of this user's that nobody else can write to.
// The empty file when no such folder can be had.
juce::File dragFolder();

// The start of a drag file's name: the loaded loop's file name (or "TOLVO Export" when there is
// none), followed by " (resynth)" for audio.
juce::String dragStem (const TolvoAudioProcessor& processor, Kind kind);

// A file in `folder` named after the stem (made legal), an underscore and the current date and time
// to the millisecond; a suffix "-2", "-3", ... keeps it from ever naming a file that exists, so a
// host still reading an earlier drag's file never sees it replaced.
juce::File newDragFile (const juce::File& folder, const juce::String& stem, Kind kind);

// Writes the drag file of that kind; the file, or the empty file when writing failed.
juce::File writeDragFile (TolvoAudioProcessor& processor, Kind kind);
} // namespace LoopExport
