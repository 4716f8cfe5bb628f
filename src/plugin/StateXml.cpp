/*
 * Converts the plug-in's saved state between XML and the engine's structures: each lane's slot
 * settings, patch and extra layers, the note map, quantize options, lane visibility and the
 * analysed hits. Reading keeps a damaged or hostile document harmless: absent or non-finite
 * attributes give defaults, and every value is clamped to a range. parseStateBlock checks a binary
 * header and length, then hands the text to parseDocument, which refuses declarations, cut-off
 * text and deep nesting before the framework's parser runs. applyEngineXml applies sounds directly
 * but returns the lanes' settings, so the caller can route them through the host parameters.
 */
#include "plugin/StateXml.h"

#include "decode/FileChecks.h"
#include "plugin/Parameters.h"
#include "plugin/SaneRanges.h"
#include "sound/ClassPatches.h"
#include "sound/SampleBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace StateXml
{
namespace
{
// Ranges of the extra-layer fields, which have no host parameter: a linear gain up to +12 dB and
// four octaves of tuning either way. Beyond these a layer is either inaudible or plays at absurd
// rates; a damaged file is brought back to something playable instead.
constexpr float kMaxExtraGain = 4.0f;
constexpr float kMaxExtraTune = 48.0f;

// Grid divisions finer than this are no musical grid; the editor offers up to 32.
constexpr int kMaxDivision = 256;

// Callers keep lane within 0..kNumInst-1, since the table lookup applies no range of its own;
// hitsToXml clamps before calling.
const char* laneKey (int lane)
{
    return kTable[(size_t) lane].key;
}

// Limits of a lane's host parameter: the engine field it mirrors is kept inside them.
std::pair<float, float> laneRange (Parameters::LaneParam p)
{
    const auto& row = Parameters::kLane[(size_t) p];
    return { row.min, row.max };
}

// Absent or non-finite gives the parameter's default; a value outside the parameter's limits is
// clamped, so a gainDb above the maximum becomes the maximum.
float readLaneField (const juce::XmlElement& e, const char* name, Parameters::LaneParam p)
{
    const auto [lo, hi] = laneRange (p);
    return readClamped (e, name, Parameters::kLane[(size_t) p].def, lo, hi);
}

// A Slot's eight lane settings as parameter values; each absent one gives its default.
Parameters::LaneSettings readSlotSettings (const juce::XmlElement& slot)
{
    using namespace Parameters;
    // Value-initialised, then every one of the eight entries is assigned below.
    LaneSettings s {};
    // The mode is read as an integer clamped to 0..2 and stored as a float, as all lane settings
    // are parameter values.
    s[mode] = (float) readClamped (slot, "mode", (int) Engine::modeSynth, 0, 2);
    s[hybSynth] = readLaneField (slot, "hybSynth", hybSynth);
    s[hybSample] = readLaneField (slot, "hybSample", hybSample);
    s[gain] = readLaneField (slot, "gainDb", gain);
    s[velSense] = readLaneField (slot, "velSense", velSense);
    s[pan] = readLaneField (slot, "pan", pan);
    s[mute] = slot.getBoolAttribute ("mute", false) ? 1.0f : 0.0f;
    s[solo] = slot.getBoolAttribute ("solo", false) ? 1.0f : 0.0f;
    return s;
}

// The Slot's patch and extra layers; its eight lane settings go through the host parameters.
void applySlotSounds (const juce::XmlElement& slot, Engine::SoundSource& src, Inst lane)
{
    // The patch starts from the lane's class defaults, so attributes missing from it keep that
    // lane's sound; with no Patch child the source's patch is left untouched.
    if (const auto* patch = findChild (slot, "Patch"))
        src.patch.assign (readPatch (*patch, Synth::classDefault (lane)));

    const auto extras = exactChildren (slot, "Extra");

    // Extra children pair with layers by position: surplus Extras are ignored, and layers beyond
    // the last Extra keep their current values.
    for (size_t i = 0; i < extras.size() && i < src.extras.size(); ++i)
    {
        const auto& x = *extras[i];
        auto& layer = src.extras[i];
        layer.enabled.store (x.getBoolAttribute ("enabled", false));
        // Any kind other than 0, negative ones included, becomes 1.
        layer.kind.store (x.getIntAttribute ("kind", 0) == 0 ? 0 : 1);
        layer.gain.store (readClamped (x, "gain", 0.8f, 0.0f, kMaxExtraGain));
        layer.pan.store (readClamped (x, "pan", 0.0f, -1.0f, 1.0f));
        layer.tune.store (readClamped (x, "tune", 0.0f, -kMaxExtraTune, kMaxExtraTune));

        // An extra layer's patch starts from the plain patch defaults, not from the lane's class.
        if (const auto* patch = findChild (x, "Patch"))
            layer.patch.assign (readPatch (*patch, Synth::PatchValues()));
    }
}

void readNoteMap (const juce::XmlElement& notes, NoteMap& noteMap)
{
    // Only lanes that have an attribute are overwritten; the others keep their current note.
    for (int lane = 0; lane < kNumInst; ++lane)
        if (notes.hasAttribute (laneKey (lane)))
            noteMap[lane].store (notes.getIntAttribute (laneKey (lane)));
}

std::unique_ptr<juce::XmlElement> slotToXml (const Engine::SoundSource& src, const Parameters::LaneValues& lanes, int lane)
{
    using namespace Parameters;
    // The host parameter's current value wins; the engine field is read only when the lane has no
    // parameter.
    const auto value = [&] (LaneParam p)
    {
        const auto* param = lanes[(size_t) lane][(size_t) p];
        return param != nullptr ? param->load() : engineValue (src, p);
    };

    auto slot = std::make_unique<juce::XmlElement> ("Slot");
    slot->setAttribute ("key", laneKey (lane));
    slot->setAttribute ("mode", (int) value (mode));
    slot->setAttribute ("hybSynth", (double) value (hybSynth));
    slot->setAttribute ("hybSample", (double) value (hybSample));
    slot->setAttribute ("gainDb", (double) value (gain));
    slot->setAttribute ("pan", (double) value (pan));
    slot->setAttribute ("velSense", (double) value (velSense));
    slot->setAttribute ("mute", value (mute) > 0.5f ? 1 : 0);
    slot->setAttribute ("solo", value (solo) > 0.5f ? 1 : 0);
    slot->addChildElement (patchToXml (src.patch.snapshot()).release());

    // Disabled layers are written too, so that positions still pair them with the right layer on
    // reading.
    for (const auto& layer : src.extras)
    {
        auto* extra = slot->createNewChildElement ("Extra");
        extra->setAttribute ("enabled", layer.enabled.load() ? 1 : 0);
        extra->setAttribute ("kind", (int) layer.kind.load());
        extra->setAttribute ("gain", (double) layer.gain.load());
        extra->setAttribute ("pan", (double) layer.pan.load());
        extra->setAttribute ("tune", (double) layer.tune.load());
        extra->addChildElement (patchToXml (layer.patch.snapshot()).release());
    }

    return slot;
}

// Our documents nest five deep; the framework's parser recurses once per level, so a document
// nested thousands deep would exhaust the stack before any check of ours ran.
constexpr int kMaxNesting = 32;

// Counts element depth in one pass over the text. For "<a><b/></a>" the depth goes to 1, stays
// there for the self-closed b, then returns to 0; it reports true as soon as an opening tag takes
// the depth past kMaxNesting.
bool nestsTooDeep (const juce::String& text)
{
    int depth = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        ++p;
        const auto first = *p;

        if (first == '?' || first == '!')
        {
            // Declarations and comments hold no elements; a comment may hold '>' itself.
            const bool comment = first == '!' && p[1] == '-' && p[2] == '-';
            const auto end = comment ? juce::CharacterFunctions::find (p, juce::CharPointer_ASCII ("-->"))
                                     : juce::CharacterFunctions::find (p, (juce::juce_wchar) '>');
            if (end.isEmpty())
                return false; // unterminated: the parser refuses it anyway
            p = end;
            continue;
        }

        // A closing tag lowers the depth at once; the rest of it holds no '<' and is passed over
        // by the outer loop.
        if (first == '/')
        {
            --depth;
            continue;
        }

        // An opening tag: scan to its '>' outside quotes; "/>" closes it at once.
        juce::juce_wchar quote = 0, previous = 0;
        // Quotes are tracked so that a '>' inside an attribute value does not end the tag.
        for (; ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
            previous = c;
        }

        // previous is the last character before '>', so "/>" leaves the depth unchanged.
        if (previous != '/' && ++depth > kMaxNesting)
            return true;
    }

    return false;
}
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text)
{
    // Refused anywhere in the text, even inside a comment or attribute, so the parser never meets
    // a document type or entity declaration.
    if (text.contains ("<!DOCTYPE") || text.contains ("<!ENTITY"))
        return nullptr;

    // The framework takes a root start tag cut off by the end of the text as a whole element.
    if (! text.trimEnd().endsWithChar ('>') || nestsTooDeep (text))
        return nullptr;

    juce::XmlDocument doc (text);
    auto root = doc.getDocumentElement();

    // A parse error refuses the document even when a root element came back.
    if (doc.getLastParseError().isNotEmpty())
        return nullptr;

    return root;
}

// The block is a four-byte tag, a four-byte little-endian length, then UTF-8 text; nine bytes is
// the header plus at least one byte of text.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return nullptr;

    // A stored length with its top bit set reads as negative and is refused below.
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return nullptr;

    // The text ends at the stored length, the block's end or the first zero byte.
    const auto available = std::min (length, sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* end = static_cast<const char*> (std::memchr (text, 0, (size_t) available));
    const auto textBytes = end != nullptr ? (size_t) (end - text) : (size_t) available;

    return parseDocument (text, textBytes);
}

std::unique_ptr<juce::XmlElement> parseDocument (const char* utf8, size_t numBytes)
{
    // Malformed UTF-8 is no document of ours, and the framework's decoder would read past the end.
    if (numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
        return nullptr;

    return parseDocument (juce::String::fromUTF8 (utf8, (int) numBytes));
}

//==============================================================================
double readFinite (const juce::XmlElement& e, const char* name, double def)
{
    // Absent gives def without parsing anything.
    if (! e.hasAttribute (name))
        return def;

    const double v = e.getDoubleAttribute (name, def);
    // NaN and infinities give def, which the double readClamped then clamps along with any other
    // value.
    return std::isfinite (v) ? v : def;
}

double readClamped (const juce::XmlElement& e, const char* name, double def, double lo, double hi)
{
    return std::clamp (readFinite (e, name, def), lo, hi);
}

float readClamped (const juce::XmlElement& e, const char* name, float def, float lo, float hi)
{
    // Clamped as a double first: narrowing a double beyond the float range is undefined.
    return (float) readClamped (e, name, (double) def, (double) lo, (double) hi);
}

int readClamped (const juce::XmlElement& e, const char* name, int def, int lo, int hi)
{
    // Unlike the floating-point versions, an absent attribute returns def as it is, without
    // clamping it.
    return e.hasAttribute (name) ? std::clamp (e.getIntAttribute (name, def), lo, hi) : def;
}

const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* tag)
{
    return parent.getChildByName (tag);
}

// Every direct child whose tag matches exactly, in document order; findChild gives only the first.
std::vector<const juce::XmlElement*> exactChildren (const juce::XmlElement& parent, const char* tag)
{
    std::vector<const juce::XmlElement*> found;
    const juce::String wanted (tag);

    for (const auto* child : parent.getChildIterator())
        if (child->getTagName() == wanted)
            found.push_back (child);

    return found;
}

//==============================================================================
Synth::PatchValues readPatch (const juce::XmlElement& patch, Synth::PatchValues start)
{
    for (int i = 0; i < Synth::kNumParams; ++i)
    {
        const auto& row = Synth::kInfo[(size_t) i];
        // A missing attribute gives the start value for that row.
        const double v = patch.getDoubleAttribute (row.id, (double) start[i]);

        // NaN keeps the start value, while an infinity is clamped to the row's min or max.
        if (! std::isnan (v))
            start[i] = (float) std::clamp (v, (double) row.min, (double) row.max);
    }

    Synth::clampPatch (start); // rounds the integer rows, halves away from zero
    return start;
}

std::unique_ptr<juce::XmlElement> patchToXml (const Synth::PatchValues& patch)
{
    auto e = std::make_unique<juce::XmlElement> ("Patch");

    for (int i = 0; i < Synth::kNumParams; ++i)
        e->setAttribute (Synth::kInfo[(size_t) i].id, (double) patch[i]);

    return e;
}

// One Slot per lane in lane order, then a NoteMap holding every lane's note.
std::unique_ptr<juce::XmlElement> engineToXml (const Sources& sources, const Parameters::LaneValues& lanes,
                                               const NoteMap& noteMap)
{
    auto engine = std::make_unique<juce::XmlElement> ("TolvoEngine");

    for (int lane = 0; lane < kNumInst; ++lane)
        engine->addChildElement (slotToXml (sources[(size_t) lane], lanes, lane).release());

    auto* notes = engine->createNewChildElement ("NoteMap");
    for (int lane = 0; lane < kNumInst; ++lane)
        notes->setAttribute (laneKey (lane), noteMap[lane].load());

    return engine;
}

AppliedSlots applyEngineXml (const juce::XmlElement& engine, Sources& sources, NoteMap& noteMap)
{
    // The note map is read first and applies even when no Slot is valid.
    if (const auto* notes = findChild (engine, "NoteMap"))
        readNoteMap (*notes, noteMap);

    AppliedSlots applied;

    for (const auto* slot : exactChildren (engine, "Slot"))
    {
        // A Slot whose key names no known lane is skipped; a duplicate applies its sounds again
        // over the earlier one.
        const Inst lane = instFromKey (slot->getStringAttribute ("key"));
        if (lane < 0 || lane >= kNumInst)
            continue;

        applySlotSounds (*slot, sources[(size_t) lane], lane);
        applied.lanes.set ((size_t) lane);
        applied.settings[(size_t) lane] = readSlotSettings (*slot); // a later Slot for the lane wins
    }

    return applied;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> quantizeToXml (const MidiTools::ExportOptions& options, bool autoQuantize)
{
    auto q = std::make_unique<juce::XmlElement> ("Quantize");
    q->setAttribute ("division", (int) options.division);
    q->setAttribute ("strength", (double) options.strength);
    q->setAttribute ("swing", options.swing ? 1 : 0);
    q->setAttribute ("swingAmount", (double) options.swingAmount);
    q->setAttribute ("auto", autoQuantize ? 1 : 0);
    return q;
}

void applyQuantizeXml (const juce::XmlElement& q, MidiTools::ExportOptions& options, bool& autoQuantize)
{
    // Each attribute keeps the current value when absent (or unusable).
    options.division = readClamped (q, "division", (int) options.division, 0, kMaxDivision);
    options.strength = readClamped (q, "strength", options.strength, 0.0f, 1.0f);
    options.swingAmount = readClamped (q, "swingAmount", options.swingAmount, 0.0f, 0.5f);
    options.swing = q.getBoolAttribute ("swing", options.swing);
    autoQuantize = q.getBoolAttribute ("auto", autoQuantize);
}

std::unique_ptr<juce::XmlElement> lanesToXml (const std::array<bool, kNumInst>& visible)
{
    auto e = std::make_unique<juce::XmlElement> ("Lanes");
    for (int lane = 0; lane < kNumInst; ++lane)
        e->setAttribute (laneKey (lane), visible[(size_t) lane] ? 1 : 0);
    return e;
}

std::array<bool, kNumInst> readLanes (const juce::XmlElement& lanes)
{
    std::array<bool, kNumInst> visible {};
    // A lane absent from the element is visible.
    for (int lane = 0; lane < kNumInst; ++lane)
        visible[(size_t) lane] = lanes.getBoolAttribute (laneKey (lane), true);
    return visible;
}

std::unique_ptr<juce::XmlElement> hitsToXml (const Analysis::Result& result, const juce::File& sourceFile)
{
    auto e = std::make_unique<juce::XmlElement> ("Hits");
    e->setAttribute ("bpm", result.bpm);
    e->setAttribute ("loopBeats", result.loopBeats);
    e->setAttribute ("duration", result.duration);
    e->setAttribute ("sourceFile", sourceFile.getFullPathName());

    // Built back to front: the framework appends by walking its child list, prepending is constant.
    for (auto it = result.hits.rbegin(); it != result.hits.rend(); ++it)
    {
        const auto& h = *it;
        auto* x = new juce::XmlElement ("H");
        e->prependChildElement (x);
        x->setAttribute ("t", h.time);
        x->setAttribute ("v", (double) h.velocity);
        // Clamped so that an out-of-range lane still names a key in the table.
        x->setAttribute ("inst", laneKey (std::clamp ((int) h.inst, 0, kNumInst - 1)));
        x->setAttribute ("sug", laneKey (std::clamp ((int) h.suggestion, 0, kNumInst - 1)));
        x->setAttribute ("conf", (double) h.confidence);
        x->setAttribute ("flag", h.flagged ? 1 : 0);
        x->setAttribute ("user", h.user ? 1 : 0);
    }

    return e;
}

RestoredHits readHits (const juce::XmlElement& hits, int& nextHitId)
{
    RestoredHits out;
    auto& r = out.result;
    // A missing bpm gives 120, and any value is kept within the sane tempo range.
    r.bpm = readClamped (hits, "bpm", 120.0, SaneRanges::kMinBpm, SaneRanges::kMaxBpm);
    r.loopBeats = readClamped (hits, "loopBeats", 4.0, SaneRanges::kMinLoopBeats, SaneRanges::kMaxLoopBeats);
    r.duration = SaneRanges::saneHitTime (readFinite (hits, "duration", 4.0));
    out.sourcePath = savedSourcePath (hits);

    for (const auto* x : exactChildren (hits, "H"))
    {
        // Hits beyond kMaxHits are ignored, whatever follows them.
        if ((int) r.hits.size() >= SaneRanges::kMaxHits)
            break;

        // A lane this build does not know cannot be played or shown: the hit is dropped, as the
        // groove reader drops it. An unknown suggestion falls back to the hit's own lane.
        const Inst lane = instFromKey (x->getStringAttribute ("inst"));
        if (lane < 0 || lane >= kNumInst)
            continue;

        Inst suggestion = instFromKey (x->getStringAttribute ("sug"));
        if (suggestion < 0 || suggestion >= kNumInst)
            suggestion = lane;

        Analysis::Hit h;
        h.id = nextHitId;
        // Ids wrap to 1 after the largest int, so none is zero or negative.
        nextHitId = nextHitId < std::numeric_limits<int>::max() ? nextHitId + 1 : 1;
        h.time = SaneRanges::saneHitTime (readFinite (*x, "t", 0.0));
        h.velocity = readClamped (*x, "v", 0.0f, 0.0f, 1.0f);
        h.inst = lane;
        h.suggestion = suggestion;
        // Fields not written by hitsToXml get fixed values here.
        h.runnerUp = other;
        h.confidence = readClamped (*x, "conf", 0.0f, 0.0f, 1.0f);
        h.runnerUpProb = 0.0f;
        h.clarity = 1.0f;
        h.strength = 1.0f;
        h.flagged = x->getBoolAttribute ("flag", false);
        h.user = x->getBoolAttribute ("user", false);
        r.hits.push_back (h);
    }

    return out;
}

//==============================================================================
juce::String savedSourcePath (const juce::XmlElement& hits)
{
    return hits.getStringAttribute ("sourceFile");
}

juce::File usableSourceFile (const juce::String& path)
{
    // An empty File is returned for an empty or relative path, a path that is not a regular
    // readable file, or one without an audio file extension.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};

    const juce::File f (path);

    if (! FileChecks::isRegularReadableFile (f))
        return {};

    if (! Engine::hasAudioFileExtension (f))
        return {};

    return f;
}

} // namespace StateXml
