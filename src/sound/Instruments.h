#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The twenty instrument lanes. Arrays indexed by Inst have exactly kNumInst
// entries; noInst (20) marks "no lane" and is never used as an index.
enum Inst : int32_t
{
    kick = 0,
    snare,
    clap,
    rim,
    tomL,
    tomM,
    tomH,
    hatC,
    hatO,
    ride,
    crash,
    shaker,
    tamb,
    cowbell,
    clave,
    conga,
    bongo,
    doum,
    tek,
    other,
    noInst
};

constexpr int kNumInst = 20;

struct InstInfo
{
    Inst id;
    const char* key;       // identifier in files, XML and parameter IDs
    const char* name;      // display name
    const char* shortName; // upper-case lane caption
    const char* group;     // upper-case family caption, shared within a family
    uint32_t colour;       // ARGB
    int32_t defaultNote;
};

extern const std::array<InstInfo, kNumInst> kTable;

// Lane whose key equals `key` ignoring case, or noInst.
Inst instFromKey (const juce::String& key);

// Lane guessed from a stem's file name (no directory, no extension); other when nothing matches.
Inst instFromFilename (const juce::String& fileName);

// Caption of a MIDI note, e.g. "C3 (60)"; out-of-range notes give " (n)".
juce::String noteLabel (int note);
