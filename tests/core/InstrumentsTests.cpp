/*
 * Checks the instrument table and its lookups. Each row's id equals its index and keys are unique
 * regardless of case. instFromKey matches whole keys in any case, instFromFilename guesses a lane
 * from a sample's file name, and noteLabel names MIDI notes.
 */
#include "sound/Instruments.h"

#include <gtest/gtest.h>

#include <set>

TEST (Instruments, TableRowsAreInLaneOrderWithUniqueKeys)
{
    // Keys are lowercased before insertion, so two keys differing only in case would collide and
    // leave fewer than kNumInst entries.
    std::set<juce::String> lowerKeys;
    for (int i = 0; i < kNumInst; ++i)
    {
        EXPECT_EQ ((int) kTable[(size_t) i].id, i);
        lowerKeys.insert (juce::String (kTable[(size_t) i].key).toLowerCase());
    }
    EXPECT_EQ ((int) lowerKeys.size(), kNumInst);
    EXPECT_STREQ (kTable[doum].group, kTable[tek].group);
    EXPECT_STREQ (kTable[tomL].group, "TOMS");
    EXPECT_EQ (kTable[other].colour, 0xFF9A9A9Au);
}

TEST (Instruments, InstFromKey)
{
    // Case is ignored, but spaces and extra letters are not. No match gives noInst, while the
    // filename guess below falls back on other.
    const struct { const char* key; Inst expected; } cases[] = {
        { "kick", kick }, { "KICK", kick }, { "Kick", kick }, { "TOML", tomL }, { "HatO", hatO },
        { "other", other }, { "tek", tek }, { "hat", noInst }, { "", noInst }, { " kick", noInst },
        { "kick ", noInst }, { "kicks", noInst },
    };
    for (const auto& c : cases)
        EXPECT_EQ (instFromKey (c.key), c.expected) << "key '" << c.key << "'";

    // Every key maps back to its own row.
    for (const auto& row : kTable)
        EXPECT_EQ (instFromKey (row.key), row.id);
}

TEST (Instruments, InstFromFilename)
{
    // These pin choices that are easy to break. "Kick in Snare" is snare, "hihatopen" is a closed
    // hat, "OH", "Tom1" and "rd" give other, and "Tom 2" and "Floor Tom" both land on tomM.
    const struct { const char* name; Inst expected; } cases[] = {
        { "", other }, { "808", other }, { "loop 1", other },
        { "Kick_01", kick }, { "Kick2", kick }, { "HH1", other }, { "BD", kick }, { "SD", snare },
        { "Snr Top", snare }, { "Snare Rimshot", rim }, { "Kick in Snare", snare },
        { "HiHat Open", hatO }, { "OHH", hatO }, { "HH", hatC }, { "HH Closed", hatC },
        { "hihatopen", hatC }, { "OH", other }, { "Crash Hat", hatC }, { "Ride Cymbal", ride },
        { "China Cymbal", crash }, { "Darbuka Tek", tek }, { "Darbuka", doum }, { "Doum Tek", doum },
        { "Tom 2", tomM }, { "Floor Tom", tomM }, { "Tom1", other }, { "Maracas", shaker },
        { "Claps", clap }, { "Tambourine", tamb },
        // A few more of our own: separators, case, digits glued to words.
        { "01-KICK-sub", kick }, { "hat.open", hatO }, { "hihats_oh", hatO }, { "Cabasa", shaker },
        { "cowbell_808", cowbell }, { "Clave-hi", clave }, { "congaSlap", conga }, { "bongo hi", bongo },
        { "SideStick", rim }, { "dumbek roll", doum }, { "tak", tek }, { "bassdrum", kick },
        { "Toms", tomM }, { "kik", kick }, { "Shaker", shaker }, { "rd", other }, { "___", other },
        { "Tik and Doom", doum }, { "snare_sd", snare }, { "Tom Tom", tomM }, { "tomtom", tomM },
    };
    for (const auto& c : cases)
        EXPECT_EQ (instFromFilename (c.name), c.expected) << "file '" << c.name << "'";
}

TEST (Instruments, NoteLabel)
{
    // Note 60 is C3, so note 0 is C-2. Notes outside 0 .. 127 keep their number in brackets behind
    // an empty name.
    const struct { int note; const char* label; } cases[] = {
        { 60, "C3 (60)" }, { 36, "C1 (36)" }, { 27, "D#0 (27)" }, { 0, "C-2 (0)" }, { 23, "B-1 (23)" },
        { 127, "G8 (127)" }, { 128, " (128)" }, { -1, " (-1)" }, { 61, "C#3 (61)" }, { -200, " (-200)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteLabel (c.note), juce::String (c.label)) << "note " << c.note;
}
