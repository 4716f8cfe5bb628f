#include "plugin/UserContent.h"

#include "plugin/PluginProcessor.h"
#include "plugin/SaneRanges.h"
#include "plugin/StateXml.h"
#include "sound/SampleBank.h"

#include <algorithm>

namespace UserContent
{
namespace
{
// The framework's limit on a legal file name, and the byte limit of a name on common file systems.
constexpr int kMaxNameChars = 128;
constexpr int kMaxNameBytes = 255;

// Bigger than any kit (about 100 kB) or any groove of the largest hit count; larger files are not
// user items and are not read into memory.
constexpr juce::int64 kMaxFileBytes = 32 * 1024 * 1024;

// Characters the framework's legal-name function removes.
const char* const kIllegalNameChars = "\"#@,;:<>*^|?\\/";

juce::File subFolder (const char* name)
{
    auto folder = productFolder().getChildFile (name);
    folder.createDirectory(); // a failure shows as an empty listing and failed writes
    return folder;
}

bool liesIn (const juce::File& file, const juce::File& folder)
{
    return file.getParentDirectory() == folder && file.isAChildOf (folder);
}

std::unique_ptr<juce::XmlElement> readItem (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > kMaxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;

    return StateXml::parseDocument (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

Outcome writeItem (const juce::XmlElement& xml, const juce::File& file)
{
    // The framework writes a temporary file beside the target and then replaces it, so a failed
    // write leaves the old file.
    return xml.writeTo (file) ? Outcome::done : Outcome::writeFailed;
}

Outcome deleteItem (const juce::File& folder, const juce::String& name, const char* extension)
{
    const auto target = itemFile (folder, name, extension);
    if (target.outcome != Outcome::done)
        return target.outcome;

    if (! target.file.existsAsFile() && ! target.file.isSymbolicLink())
        return Outcome::notFound;

    return target.file.deleteFile() ? Outcome::done : Outcome::writeFailed;
}
} // namespace

//==============================================================================
juce::File productFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#if JUCE_MAC
    base = base.getChildFile ("Application Support");
#endif
    return base.getChildFile ("Quenby").getChildFile ("TOLVO");
}

juce::File groovesFolder() { return subFolder ("UserGrooves"); }
juce::File presetsFolder() { return subFolder ("UserPresets"); }

std::vector<juce::String> listNames (const juce::File& folder, const char* extension)
{
    std::vector<juce::String> names;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension))
        names.push_back (f.getFileNameWithoutExtension());

    std::sort (names.begin(), names.end());
    return names;
}

juce::String describe (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::done:          return "Done";
        case Outcome::emptyName:     return "Please enter a name";
        case Outcome::unsafeName:    return "Names cannot start with \"~\" or \".\"";
        case Outcome::nameTooLong:   return "That name is too long";
        case Outcome::nothingToSave: return "There are no hits to save";
        case Outcome::writeFailed:   return "Could not write the file";
        case Outcome::notFound:      return "File not found or unreadable";
        case Outcome::noUsableHits:  return "The groove holds no usable hits";
        case Outcome::outOfMemory:   return Engine::kOutOfMemory;
    }
    return {};
}

Target itemFile (const juce::File& folder, const juce::String& name, const char* extension)
{
    const auto trimmed = name.trim();
    const auto cleaned = trimmed.removeCharacters (kIllegalNameChars);

    if (cleaned.trim().isEmpty())
        return { {}, Outcome::emptyName };

    if (cleaned.startsWithChar ('~') || cleaned.startsWithChar ('.'))
        return { {}, Outcome::unsafeName };

    const auto fileName = juce::File::createLegalFileName (trimmed) + extension;

    if (cleaned.length() > kMaxNameChars || (int) fileName.getNumBytesAsUTF8() > kMaxNameBytes)
        return { {}, Outcome::nameTooLong };

    const auto file = folder.getChildFile (fileName);

    if (! liesIn (file, folder))
        return { {}, Outcome::unsafeName };

    // A link planted in the folder must not lead a read outside it.
    if (file.isSymbolicLink() && ! liesIn (file.getLinkedTarget(), folder))
        return { {}, Outcome::unsafeName };

    return { file, Outcome::done };
}

//==============================================================================
std::unique_ptr<juce::XmlElement> grooveToXml (const juce::String& name, const Analysis::Result& loop)
{
    auto xml = std::make_unique<juce::XmlElement> ("TolvoGroove");
    xml->setAttribute ("name", name);
    xml->setAttribute ("bpm", loop.bpm);
    xml->setAttribute ("loopBeats", loop.loopBeats);

    // Back to front, as the state writer does: prepending a child is constant, appending walks the list.
    for (auto it = loop.hits.rbegin(); it != loop.hits.rend(); ++it)
    {
        const auto& h = *it;
        // A hit left on lane other keeps what the classifier heard, so the groove plays it there.
        const Inst lane = h.inst == other ? h.suggestion : h.inst;
        auto* x = new juce::XmlElement ("H");
        xml->prependChildElement (x);
        x->setAttribute ("t", h.time);
        x->setAttribute ("v", (double) h.velocity);
        x->setAttribute ("inst", kTable[(size_t) std::clamp ((int) lane, 0, kNumInst - 1)].key);
    }

    return xml;
}

std::optional<GroovePreset> grooveFromXml (const juce::XmlElement& xml, const juce::String& name)
{
    GroovePreset groove;
    groove.name = name;
    groove.category = "User";
    groove.bpm = StateXml::readClamped (xml, "bpm", 120.0, SaneRanges::kMinBpm, SaneRanges::kMaxBpm);
    groove.loopBeats = StateXml::readClamped (xml, "loopBeats", 4.0, SaneRanges::kMinLoopBeats, SaneRanges::kMaxLoopBeats);

    for (const auto* h : StateXml::exactChildren (xml, "H"))
    {
        if ((int) groove.hits.size() >= SaneRanges::kMaxHits)
            break;

        const Inst lane = instFromKey (h->getStringAttribute ("inst"));
        if (lane < 0 || lane >= kNumInst)
            continue;

        GrooveHit hit;
        hit.inst = lane;
        hit.time = SaneRanges::saneHitTime (StateXml::readFinite (*h, "t", 0.0));
        hit.velocity = StateXml::readClamped (*h, "v", 0.8f, 0.0f, 1.0f);
        groove.hits.push_back (hit);
    }

    if (groove.hits.empty())
        return std::nullopt;

    return groove;
}

//==============================================================================
Outcome saveGroove (const TolvoAudioProcessor& processor, const juce::String& name)
{
    const auto target = itemFile (processor.getUserGroovesDirectory(), name, kGrooveExtension);
    if (target.outcome != Outcome::done)
        return target.outcome;

    // The hits, tempo and length are copied under the lock and written outside it: a host thread
    // may restore a state, and replace the hit list, while the file is written.
    Analysis::Result loop;
    {
        const juce::ScopedLock lock (processor.stateLock);
        loop.hits = processor.analysisResult.hits;
        loop.bpm = processor.analysisResult.bpm;
        loop.loopBeats = processor.analysisResult.loopBeats;
    }

    if (loop.hits.empty())
        return Outcome::nothingToSave;

    return writeItem (*grooveToXml (name.trim(), loop), target.file);
}

Outcome loadGroove (TolvoAudioProcessor& processor, const juce::String& name)
{
    const auto target = itemFile (processor.getUserGroovesDirectory(), name, kGrooveExtension);
    if (target.outcome != Outcome::done)
        return target.outcome;

    std::optional<GroovePreset> groove;
    try
    {
        const auto xml = readItem (target.file);
        if (xml == nullptr)
            return Outcome::notFound;

        groove = grooveFromXml (*xml, name);
    }
    catch (const std::bad_alloc&)
    {
        processor.reportOutOfMemory (name.trim());
        return Outcome::outOfMemory;
    }

    if (! groove)
        return Outcome::noUsableHits;

    // The groove's loop is made whole before it replaces anything: it reports on its own when it does not fit.
    return processor.applyGrooveData (*groove) ? Outcome::done : Outcome::outOfMemory;
}

Outcome saveKit (const TolvoAudioProcessor& processor, const juce::String& name)
{
    const auto target = itemFile (processor.getUserPresetsDirectory(), name, kPresetExtension);
    if (target.outcome != Outcome::done)
        return target.outcome;

    auto xml = processor.engineStateToXml();
    xml->setAttribute ("name", name.trim());
    return writeItem (*xml, target.file);
}

Outcome loadKit (TolvoAudioProcessor& processor, const juce::String& name)
{
    const auto target = itemFile (processor.getUserPresetsDirectory(), name, kPresetExtension);
    if (target.outcome != Outcome::done)
        return target.outcome;

    try
    {
        // The file is read and parsed whole before the kit changes; applying it needs little more.
        const auto xml = readItem (target.file);
        if (xml == nullptr)
            return Outcome::notFound;

        processor.engineStateFromXml (*xml);
    }
    catch (const std::bad_alloc&)
    {
        processor.reportOutOfMemory (name.trim());
        return Outcome::outOfMemory;
    }

    processor.notifyListeners();
    return Outcome::done;
}

Outcome deleteGroove (const juce::String& name) { return deleteItem (groovesFolder(), name, kGrooveExtension); }
Outcome deleteKit (const juce::String& name) { return deleteItem (presetsFolder(), name, kPresetExtension); }

} // namespace UserContent

//==============================================================================
juce::File TolvoAudioProcessor::getUserGroovesDirectory() const { return UserContent::groovesFolder(); }
juce::File TolvoAudioProcessor::getUserPresetsDirectory() const { return UserContent::presetsFolder(); }

std::vector<juce::String> TolvoAudioProcessor::getUserGrooveNames() const
{
    return UserContent::listNames (getUserGroovesDirectory(), UserContent::kGrooveExtension);
}

std::vector<juce::String> TolvoAudioProcessor::getUserPresetNames() const
{
    return UserContent::listNames (getUserPresetsDirectory(), UserContent::kPresetExtension);
}
