#pragma once

#include "analysis/AnalysisTypes.h"
#include "content/Grooves.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class TolvoAudioProcessor;

// The user's own kits and grooves: one XML file each in two folders of the user's application-data
// area ("~/.config/Quenby/TOLVO/..." on Linux, "~/Library/Application Support/Quenby/TOLVO/..." on
// macOS). Names come from the user: every one is cleaned and checked before it becomes a path, and
// the path must lie directly inside its folder.
namespace UserContent
{
inline constexpr const char* kGrooveExtension = ".tolvogroove";
inline constexpr const char* kPresetExtension = ".tolvopreset";

// The maker's and product's folder under which both user folders live.
juce::File productFolder();

// The folders, created (with their parents) when missing; returned whether or not that worked.
juce::File groovesFolder();
juce::File presetsFolder();

// Names (file names without extension) of the plain files directly in `folder` whose names end in
// `extension`, sorted by character code (capitals first).
std::vector<juce::String> listNames (const juce::File& folder, const char* extension);

enum class Outcome
{
    done,
    emptyName,      // nothing left after trimming and removing illegal characters
    unsafeName,     // starts with "~" or ".", or would lead outside the folder
    nameTooLong,    // longer than a file name may be
    nothingToSave,  // a groove without hits
    writeFailed,
    notFound,       // no such file, or it does not parse
    noUsableHits,   // a groove file none of whose hits names a lane
    outOfMemory     // the file did not fit in memory; nothing changed
};

// A short text for the browser's status line.
juce::String describe (Outcome outcome);

// The file of item `name` in `folder`, or the reason it cannot have one.
struct Target
{
    juce::File file;
    Outcome outcome = Outcome::done;
};
Target itemFile (const juce::File& folder, const juce::String& name, const char* extension);

// Groove file content.
std::unique_ptr<juce::XmlElement> grooveToXml (const juce::String& name, const Analysis::Result& loop);
// The groove of a parsed file, shown under `name`; nothing when it holds no usable hit.
std::optional<GroovePreset> grooveFromXml (const juce::XmlElement& xml, const juce::String& name);

// The procedures of the kit and groove browsers, on the message thread. A load that runs out of
// memory changes nothing and says so on the processor's status line.
Outcome saveGroove (const TolvoAudioProcessor& processor, const juce::String& name);
Outcome loadGroove (TolvoAudioProcessor& processor, const juce::String& name);
Outcome saveKit (const TolvoAudioProcessor& processor, const juce::String& name);
Outcome loadKit (TolvoAudioProcessor& processor, const juce::String& name);
Outcome deleteGroove (const juce::String& name);
Outcome deleteKit (const juce::String& name);

} // namespace UserContent
