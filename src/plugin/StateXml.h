#pragma once

#include "plugin/MidiTools.h"
#include "plugin/NoteMap.h"
#include "plugin/Parameters.h"
#include "analysis/AnalysisTypes.h"
#include "sound/SoundSource.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>
#include <memory>

// The XML of the saved plug-in state and of user kits, apart from the processor that owns the data.
// Everything read here is outside input: numbers that are not finite fall back to their defaults,
// numbers out of range are clamped, lanes are looked up by key and never taken as indices.
namespace StateXml
{
using Sources = std::array<Engine::SoundSource, kNumInst>;

//==============================================================================
// Parsing outside documents.

// The root element of a whole, well-formed document; null when the text has any parse error, and
// for documents with a DTD: nothing this system writes has one, and the framework would expand its
// entities without limit.
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text);
// The same for raw bytes, which must be valid UTF-8.
std::unique_ptr<juce::XmlElement> parseDocument (const char* utf8, size_t numBytes);

// The document inside a state block (magic "VC2!", little-endian text length, UTF-8 text); null
// when the block is too short, has another magic, a length of 0 or less, or text parseDocument refuses.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

//==============================================================================
// Reading one value.

// The attribute as a double; `def` when absent or not a finite number.
double readFinite (const juce::XmlElement& e, const char* name, double def);

// The attribute limited to lo..hi; `def` when absent or not a finite number.
double readClamped (const juce::XmlElement& e, const char* name, double def, double lo, double hi);
float readClamped (const juce::XmlElement& e, const char* name, float def, float lo, float hi);
int readClamped (const juce::XmlElement& e, const char* name, int def, int lo, int hi);

// The first child whose tag equals `tag` ignoring case.
const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* tag);

// Children whose tag is exactly `tag` (the framework's own lookups ignore case).
std::vector<const juce::XmlElement*> exactChildren (const juce::XmlElement& parent, const char* tag);

//==============================================================================
// The engine element: twenty Slots (patch and three Extras each), then the note map.

// A lane's eight sound-source settings are written from its host parameters, which the engine
// follows from the next block on, so a value the host set since the last block is not lost.
std::unique_ptr<juce::XmlElement> engineToXml (const Sources& sources, const Parameters::LaneValues& lanes,
                                               const NoteMap& noteMap);

struct AppliedSlots
{
    std::bitset<kNumInst> lanes;                                // the lanes that had a Slot
    std::array<Parameters::LaneSettings, kNumInst> settings {}; // their eight settings, as read
};

// Applies an engine element's note map, patches and extra layers; returns the lanes that had a Slot
// with their eight lane settings, which the caller applies through the host parameters.
AppliedSlots applyEngineXml (const juce::XmlElement& engine, Sources& sources, NoteMap& noteMap);

// A Patch element over a starting patch: present values replace, all are clamped into their ranges.
Synth::PatchValues readPatch (const juce::XmlElement& patch, Synth::PatchValues start);
std::unique_ptr<juce::XmlElement> patchToXml (const Synth::PatchValues& patch);

//==============================================================================
// Loop state.

std::unique_ptr<juce::XmlElement> quantizeToXml (const MidiTools::ExportOptions& options, bool autoQuantize);
void applyQuantizeXml (const juce::XmlElement& quantize, MidiTools::ExportOptions& options, bool& autoQuantize);

std::unique_ptr<juce::XmlElement> lanesToXml (const std::array<bool, kNumInst>& visible);
std::array<bool, kNumInst> readLanes (const juce::XmlElement& lanes);

std::unique_ptr<juce::XmlElement> hitsToXml (const Analysis::Result& result, const juce::File& sourceFile);

struct RestoredHits
{
    Analysis::Result result;   // hits, bpm, loopBeats and duration; everything else default
    juce::String sourcePath;   // as saved; "" when there is none
};

// Hits get identifiers from `nextHitId` on. An H whose "inst" names no lane is dropped.
RestoredHits readHits (const juce::XmlElement& hits, int& nextHitId);

// The loop's source path as a Hits element saved it; "" when there is none.
juce::String savedSourcePath (const juce::XmlElement& hits);

//==============================================================================
// Restoring the source file: only a regular, readable file with an audio extension at an absolute
// path is opened. Devices, pipes and folders are never handed to a decoder.
juce::File usableSourceFile (const juce::String& path);

} // namespace StateXml
