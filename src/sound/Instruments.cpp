/*
 * Holds the lane table and turns text into lanes. instFromKey matches a key against the rows
 * ignoring case. instFromFilename cuts a lower-cased stem into runs of letters and digits and
 * tries an ordered list of word rules on them; the first rule with a hit chooses the lane.
 * noteLabel captions a note number.
 */
#include "Instruments.h"

#include <initializer_list>
#include <vector>

// Rows follow the enum order, so kTable[i].id equals i for every lane; the three toms, both hats,
// and doum with tek share a group caption.
const std::array<InstInfo, kNumInst> kTable { {
    { kick,    "kick",    "Kick",                 "KICK",    "KICK",    0xFFFF4D2Eu, 36 },
    { snare,   "snare",   "Snare",                "SNARE",   "SNARE",   0xFFFFD400u, 38 },
    { clap,    "clap",    "Clap",                 "CLAP",    "CLAP",    0xFFFF6EC7u, 39 },
    { rim,     "rim",     "Rim / Sidestick",      "RIM",     "RIM",     0xFFFFB08Au, 37 },
    { tomL,    "tomL",    "Tom Low",              "TOM L",   "TOMS",    0xFF8F6BFFu, 41 },
    { tomM,    "tomM",    "Tom Mid",              "TOM M",   "TOMS",    0xFFB08CFFu, 45 },
    { tomH,    "tomH",    "Tom High",             "TOM H",   "TOMS",    0xFFCDB5FFu, 48 },
    { hatC,    "hatC",    "Closed Hat",           "HAT C",   "HATS",    0xFF4FD8FFu, 42 },
    { hatO,    "hatO",    "Open Hat",             "HAT O",   "HATS",    0xFF2AA0D6u, 46 },
    { ride,    "ride",    "Ride",                 "RIDE",    "RIDE",    0xFF37E0C2u, 51 },
    { crash,   "crash",   "Crash",                "CRASH",   "CRASH",   0xFF9AF7E0u, 49 },
    { shaker,  "shaker",  "Shaker",               "SHAKER",  "SHAKER",  0xFF62FFB8u, 82 },
    { tamb,    "tamb",    "Tambourine",           "TAMB",    "TAMB",    0xFFB7FF5Cu, 54 },
    { cowbell, "cowbell", "Cowbell",              "COWBELL", "COWBELL", 0xFFFFAA00u, 56 },
    { clave,   "clave",   "Clave",                "CLAVE",   "CLAVE",   0xFFD9A35Fu, 75 },
    { conga,   "conga",   "Conga",                "CONGA",   "CONGA",   0xFFFF8F5Au, 63 },
    { bongo,   "bongo",   "Bongo",                "BONGO",   "BONGO",   0xFFE0703Au, 60 },
    { doum,    "doum",    "Darbuka Doum",         "DOUM",    "DARBUKA", 0xFFE23BFFu, 88 },
    { tek,     "tek",     "Darbuka Tek",          "TEK",     "DARBUKA", 0xFFFF7AE6u, 89 },
    { other,   "other",   "Other / Unclassified", "OTHER",   "OTHER",   0xFF9A9A9Au, 27 },
} };

Inst instFromKey (const juce::String& key)
{
    // Linear scan where the first row whose key matches wins; no match gives noInst, which must
    // not be used as an index.
    for (const auto& row : kTable)
        if (key.equalsIgnoreCase (row.key))
            return row.id;
    return noInst;
}

namespace
{
using Tokens = std::vector<juce::String>;
using Words = std::initializer_list<const char*>;

Tokens tokenise (const juce::String& lowerName)
{
    Tokens tokens;
    juce::String current;
    // Any character that is neither letter nor digit ends the current token and is dropped, so
    // runs of separators give no empty tokens: "kick 808_hard" gives kick, 808, hard, while
    // "hihat2" stays one token.
    for (auto p = lowerName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isLetterOrDigit (c))
        {
            current += c;
        }
        else if (current.isNotEmpty())
        {
            tokens.push_back (current);
            current.clear();
        }
    }
    if (current.isNotEmpty())
        tokens.push_back (current);
    return tokens;
}

bool anyExact (const Tokens& tokens, Words words)
{
    for (const auto& t : tokens)
        for (const char* w : words)
            if (t == w)
                return true;
    return false;
}

// Prefix rules catch longer tokens, so "shak" matches "shaker"; exact rules keep short words such
// as "hh" or "bd" to whole tokens.
bool anyPrefix (const Tokens& tokens, Words words)
{
    for (const auto& t : tokens)
        for (const char* w : words)
            if (t.startsWith (w))
                return true;
    return false;
}

struct FilenameRule
{
    bool exact;
    Words words;
    Inst result; // noInst here means "decide between open and closed hat"
};
} // namespace

Inst instFromFilename (const juce::String& fileName)
{
    const auto tokens = tokenise (fileName.toLowerCase());

    // Order matters: earlier rules win (e.g. rim before snare, hats before cymbals).
    static const FilenameRule rules[] = {
        { true,  { "doum", "dum", "doom" }, doum },
        { true,  { "tek", "tak", "tik" }, tek },
        { false, { "darbuk", "darabuk", "derbak", "dumbek" }, doum },
        { true,  { "hat", "hats", "hihat", "hihats", "hh", "chh", "ohh" }, noInst },
        { false, { "hihat" }, noInst },
        { false, { "ride" }, ride },
        { false, { "crash", "cymbal" }, crash },
        { false, { "shak", "maraca", "cabasa" }, shaker },
        { false, { "tamb" }, tamb },
        { false, { "cowbell" }, cowbell },
        { false, { "clave" }, clave },
        { false, { "conga" }, conga },
        { false, { "bongo" }, bongo },
        { false, { "clap" }, clap },
        { false, { "rim", "sidestick" }, rim },
        { false, { "snare", "snr" }, snare },
        { true,  { "sd" }, snare },
        { true,  { "tom", "toms", "tomtom" }, tomM },
        { false, { "kick", "kik", "bassdrum" }, kick },
        { true,  { "bd" }, kick },
    };

    // "snare_rim_01" gives the tokens snare, rim, 01; the rim rule comes first, so the result is
    // rim. A name that hits no rule gives other.
    for (const auto& rule : rules)
    {
        const bool hit = rule.exact ? anyExact (tokens, rule.words) : anyPrefix (tokens, rule.words);
        if (! hit)
            continue;
        if (rule.result != noInst)
            return rule.result;
        // Hat rules end here: "oh_hat" contains the exact token oh and gives hatO, while "hihat2"
        // hits only the hihat prefix rule and gives hatC.
        return anyExact (tokens, { "open", "ohh", "oh" }) ? hatO : hatC;
    }
    return other;
}

juce::String noteLabel (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    juce::String label;
    // 60 gives names[0] and octave 60 / 12 - 2 = 3, so "C3 (60)"; 0 gives "C-2 (0)". The range
    // check keeps a negative note from indexing the table with a negative remainder.
    if (note >= 0 && note <= 127)
        label << names[note % 12] << (note / 12 - 2);
    label << " (" << note << ")";
    return label;
}
