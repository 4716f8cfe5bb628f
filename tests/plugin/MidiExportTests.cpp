/*
 * Checks MIDI export: buildMidiFile turns hits, a NoteMap, a tempo and ExportOptions into a
 * juce::MidiFile, and writeMidiFile puts it on disk. Most tests serialise the file and read it
 * back, so they see whole ticks as a player would. They then compare note-on ticks, keys and
 * velocities, or the tempo event, with values derived at 960 ticks per beat. The write tests check
 * that folders are created and that a target is replaced. They also check that a failed write
 * under FileFaults keeps the old file and leaves no temporary file.
 */
#include "plugin/MidiTools.h"
#include "plugin/NoteMap.h"

#include "FileFaults.h"
#include "../core/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Builds a hit with a fresh id from a counter shared by every test in the run. The suggestion
// defaults to other, and every other field keeps Hit's defaults.
Analysis::Hit hitAt (double time, Inst lane, float velocity = 1.0f, Inst suggestion = other)
{
    static int32_t nextId = 1;
    Analysis::Hit hit;
    hit.id = nextId++;
    hit.time = time;
    hit.inst = lane;
    hit.suggestion = suggestion;
    hit.velocity = velocity;
    return hit;
}

// Serialises the file as type 1 into memory, giving the exact bytes writeMidiFile is expected to
// put on disk.
std::vector<uint8_t> fileBytes (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (file.writeTo (out, 1));
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return { data, data + out.getDataSize() };
}

// The track as a player reads it back from the file bytes: whole ticks.
juce::MidiMessageSequence readBack (const juce::MidiFile& file)
{
    // The round trip through bytes makes the timestamps the rounded ticks stored in the file, not
    // the doubles buildMidiFile placed.
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile read;
    EXPECT_TRUE (read.readFrom (in));
    EXPECT_EQ (read.getNumTracks(), 1);
    // A file with no track yields an empty sequence instead of dereferencing a null track.
    return read.getNumTracks() > 0 ? *read.getTrack (0) : juce::MidiMessageSequence();
}

struct Note
{
    double tick;
    int key;
    int velocity;
};

// Collects the note-ons in stored order with their tick, key and velocity.
std::vector<Note> noteOns (const juce::MidiFile& file)
{
    std::vector<Note> notes;
    const auto track = readBack (file);
    for (const auto* e : track)
        if (e->message.isNoteOn())
            notes.push_back ({ e->message.getTimeStamp(), e->message.getNoteNumber(), e->message.getVelocity() });
    return notes;
}

// Combines the first tempo event's three data bytes, high byte first, into microseconds per beat,
// 500000 at 120 BPM, or returns -1 if the track has none.
int tempoMicros (const juce::MidiFile& file)
{
    for (const auto* e : readBack (file))
        if (e->message.isTempoMetaEvent())
        {
            const auto* d = e->message.getMetaEventData();
            return (d[0] << 16) | (d[1] << 8) | d[2];
        }
    return -1;
}
} // namespace

// One full-velocity kick at 0 s, 120 BPM and default options must serialise to this exact byte
// sequence, and writeMidiFile must store the same 49 bytes.
TEST (MidiExport, OneKickGivesExactlyTheseBytes)
{
    const NoteMap noteMap;
    const auto file = MidiTools::buildMidiFile ({ hitAt (0.0, kick, 1.0f) }, noteMap, 120.0, {});

    const std::vector<uint8_t> expected {
        0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0,
        0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1B,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,
        0x00, 0x90, 0x24, 0x7F,
        0x4D, 0x80, 0x24, 0x00,
        0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ (fileBytes (file), expected);

    // The same bytes reach the disk.
    TestAudio::ScratchDir dir;
    const auto target = dir.file ("kick.mid");
    ASSERT_TRUE (MidiTools::writeMidiFile (file, target));
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (target.loadFileAsData (onDisk));
    EXPECT_EQ (std::vector<uint8_t> ((const uint8_t*) onDisk.getData(), (const uint8_t*) onDisk.getData() + onDisk.getSize()),
               expected);
}

// With no hits the track still holds a tempo, a time signature and an end of track, in that order.
TEST (MidiExport, EmptyHitListHoldsTempoTimeSignatureAndEnd)
{
    const NoteMap noteMap;
    const auto track = readBack (MidiTools::buildMidiFile ({}, noteMap, 120.0, {}));
    ASSERT_EQ (track.getNumEvents(), 3);
    EXPECT_TRUE (track.getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_TRUE (track.getEventPointer (1)->message.isTimeSignatureMetaEvent());
    EXPECT_TRUE (track.getEventPointer (2)->message.isEndOfTrackMetaEvent());
}

// A tempo the 24-bit field cannot hold, or no number at all, is written as 120 BPM and the notes
// are placed at that tempo; 0 or less also means no quantising.
TEST (MidiExport, TempoFieldAndUnwritableTempi)
{
    const NoteMap noteMap;
    struct Case { double bpm; int micros; };
    // 60,000,000 / 90 = 666666.7 rounds to 666667. 3.6 BPM gives 16666667, still within the 24-bit
    // maximum of 16777215, while 3.5 BPM would need 17142857 and falls back to 500000, as do 0,
    // negative, NaN and infinite tempi.
    const Case cases[] {
        { 120.0, 500000 }, { 90.0, 666667 }, { 3.6, 16666667 }, { 3.5, 500000 }, { 0.0, 500000 }, { -60.0, 500000 },
        { std::numeric_limits<double>::quiet_NaN(), 500000 }, { std::numeric_limits<double>::infinity(), 500000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        const auto file = MidiTools::buildMidiFile ({ hitAt (0.5, snare) }, noteMap, c.bpm, {});
        EXPECT_EQ (tempoMicros (file), c.micros);

        const auto notes = noteOns (file);
        ASSERT_EQ (notes.size(), 1u);
        // At 500000 µs per beat the hit at 0.5 s is 0.5 × 960 × 2 = 960 ticks.
        EXPECT_DOUBLE_EQ (notes[0].tick, std::round (0.5 * 960.0 * 60000000.0 / c.micros / 60.0));
    }
}

// Velocity maps 0 to 1, 0.5 to 64 and 1 to 127. Values above 1 are held to 127 and NaN gives 1, so
// none of these note-ons carries velocity 0.
TEST (MidiExport, TicksNoteLengthAndVelocities)
{
    const NoteMap noteMap;
    const auto file = MidiTools::buildMidiFile ({ hitAt (0.5, kick, 0.0f), hitAt (1.0, snare, 0.5f), hitAt (1.5, hatC, 1.0f),
                                                  hitAt (2.0, hatO, 7.0f), hitAt (2.5, ride, std::nanf ("")) },
                                                noteMap, 120.0, {});

    const auto notes = noteOns (file);
    ASSERT_EQ (notes.size(), 5u);
    EXPECT_EQ (notes[0].tick, 960.0);
    EXPECT_EQ (notes[1].tick, 1920.0);
    EXPECT_EQ (notes[0].velocity, 1);
    EXPECT_EQ (notes[1].velocity, 64);
    EXPECT_EQ (notes[2].velocity, 127);
    EXPECT_EQ (notes[3].velocity, 127);
    EXPECT_EQ (notes[4].velocity, 1);
    EXPECT_EQ (notes[2].key, 42);

    // 40 ms at 1920 ticks per second is 76.8 ticks: the note-off lands on tick 1037.
    const auto track = readBack (file);
    for (const auto* e : track)
        if (e->message.isNoteOff() && e->message.getNoteNumber() == 36)
            EXPECT_EQ (e->message.getTimeStamp(), 1037.0);
}

TEST (MidiExport, QuantiseStrengthAndSwing)
{
    const NoteMap noteMap;
    struct Case { const char* what; double bpm; int division; float strength; bool swing; float swingAmount; double time; double expectedSeconds; };
    // At 120 BPM a sixteenth step is 0.125 s, so a swung 0.13 lands on 0.125 + 0.15 × 0.125 =
    // 0.14375. Half strength moves 0.27 halfway to 0.25, giving 0.26. A swing of 2.0 is held to
    // half a step, giving 0.1875. A time of 0.1875 is step 1.5 and goes to the even step 2, which
    // is not swung.
    const Case cases[] {
        { "onto the grid",                120.0, 16, 1.0f, false, 0.15f, 0.13,   0.125 },
        { "odd step swung",               120.0, 16, 1.0f, true,  0.15f, 0.13,   0.14375 },
        { "even step not swung",          120.0, 16, 1.0f, true,  0.15f, 0.26,   0.25 },
        { "half strength",                120.0, 16, 0.5f, false, 0.15f, 0.27,   0.26 },
        { "strength clamped",             120.0, 16, 3.0f, false, 0.15f, 0.27,   0.25 },
        { "half step rounds to even",     120.0, 16, 1.0f, true,  0.5f,  0.1875, 0.25 },
        { "swing clamped to half a step", 120.0, 16, 1.0f, true,  2.0f,  0.13,   0.1875 },
        { "no grid",                      120.0, 0,  1.0f, true,  0.15f, 0.13,   0.13 },
        { "no tempo, no quantising",      0.0,   16, 1.0f, false, 0.15f, 0.13,   0.13 },
        { "negative tempo",              -90.0,  16, 1.0f, false, 0.15f, 0.13,   0.13 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiTools::ExportOptions options;
        options.division = c.division;
        options.strength = c.strength;
        options.swing = c.swing;
        options.swingAmount = c.swingAmount;

        const auto notes = noteOns (MidiTools::buildMidiFile ({ hitAt (c.time, kick) }, noteMap, c.bpm, options));
        ASSERT_EQ (notes.size(), 1u);
        // fileTempo gives the tempo written to the file, so the expected tick uses the fallback
        // tempo wherever the given one cannot be written.
        const double ticksPerSecond = 960.0 * MidiTools::fileTempo (c.bpm) / 60.0;
        EXPECT_EQ (notes[0].tick, std::round (c.expectedSeconds * ticksPerSecond));
    }

    // A tempo too slow for the file still quantises on its own grid; the file runs at 120 BPM.
    MidiTools::ExportOptions options;
    options.division = 16; // at 2 BPM one step is 7.5 s
    // 5.0 s is two thirds of a 7.5 s step, so it moves to 7.5 s, which at the file's 120 BPM is
    // 7.5 × 1920 = 14400 ticks.
    const auto slow = noteOns (MidiTools::buildMidiFile ({ hitAt (5.0, kick) }, noteMap, 2.0, options));
    ASSERT_EQ (slow.size(), 1u);
    EXPECT_EQ (slow[0].tick, 7.5 * 1920.0);
}

TEST (MidiExport, LanesOtherHandlingNoteMapAndRange)
{
    NoteMap noteMap;
    noteMap[snare] = 40;
    // Hits on other export on their suggestion unless includeOther is off. lowNote and highNote
    // drop keys outside 39 to 48, here the 27 and the crash's 49.
    const std::vector<Analysis::Hit> hits {
        hitAt (0.0, snare),
        hitAt (0.5, other, 1.0f, clap),     // exported on its suggestion
        hitAt (1.0, other, 1.0f, other),    // on lane other's note
        hitAt (1.5, noInst, 1.0f, kick),    // no lane at all: never exported
        hitAt (2.0, crash),                 // note 49
    };

    // Builds the file with the given options and returns the note-on keys in time order.
    auto keys = [&] (const MidiTools::ExportOptions& options)
    {
        std::vector<int> k;
        for (const auto& n : noteOns (MidiTools::buildMidiFile (hits, noteMap, 120.0, options)))
            k.push_back (n.key);
        return k;
    };

    MidiTools::ExportOptions options;
    EXPECT_EQ (keys (options), (std::vector<int> { 40, 39, 27, 49 }));

    options.includeOther = false;
    EXPECT_EQ (keys (options), (std::vector<int> { 40, 49 }));

    options.includeOther = true;
    options.lowNote = 39;
    options.highNote = 48;
    EXPECT_EQ (keys (options), (std::vector<int> { 40, 39 }));
}

// Two kicks 10 ms apart on one key, closer than the 40 ms note length.
TEST (MidiExport, SameKeyCloserThanNoteLengthIsCutAtTheNextNote)
{
    const NoteMap noteMap;
    const auto track = readBack (MidiTools::buildMidiFile ({ hitAt (0.0, kick), hitAt (0.01, kick) }, noteMap, 120.0, {}));

    std::vector<std::pair<bool, double>> events; // note-on?, tick
    for (const auto* e : track)
        if (e->message.isNoteOnOrOff())
            events.push_back ({ e->message.isNoteOn(), e->message.getTimeStamp() });

    // 0.01 s is 19.2 ticks: the first note is cut at 19, where the second starts. The first note's
    // own note-off stays where it was (77), as the framework's pairing leaves it.
    const std::vector<std::pair<bool, double>> expected { { true, 0.0 }, { false, 19.0 }, { true, 19.0 },
                                                          { false, 77.0 }, { false, 96.0 } };
    EXPECT_EQ (events, expected);
}

// Humanising by 20 ms must produce identical bytes on two builds of the same hits. It must also
// produce bytes that differ from an export without humanising.
TEST (MidiExport, HumaniseIsRepeatableAndMovesNotes)
{
    const NoteMap noteMap;
    std::vector<Analysis::Hit> hits;
    for (int i = 0; i < 16; ++i)
        hits.push_back (hitAt (0.25 * i + 0.1, hatC));

    MidiTools::ExportOptions options;
    options.humanizeMs = 20.0;
    const auto first = fileBytes (MidiTools::buildMidiFile (hits, noteMap, 120.0, options));
    EXPECT_EQ (first, fileBytes (MidiTools::buildMidiFile (hits, noteMap, 120.0, options)));
    EXPECT_NE (first, fileBytes (MidiTools::buildMidiFile (hits, noteMap, 120.0, {})));
}

TEST (MidiExport, WriteCreatesMissingFolderAndReplacesTarget)
{
    TestAudio::ScratchDir dir;
    const NoteMap noteMap;
    // The target sits two folders deep, and neither folder exists yet.
    const auto target = dir.file ("new/folder/loop.mid");
    const auto file = MidiTools::buildMidiFile ({ hitAt (0.0, kick) }, noteMap, 120.0, {});

    ASSERT_FALSE (target.getParentDirectory().exists());
    ASSERT_TRUE (MidiTools::writeMidiFile (file, target));
    // 49 bytes is the one-kick file, and the empty file is 8 bytes shorter without its note-on and
    // note-off. Only loop.mid remains, so the replacement left no temporary file.
    EXPECT_EQ (target.getSize(), 49);

    ASSERT_TRUE (MidiTools::writeMidiFile (MidiTools::buildMidiFile ({}, noteMap, 120.0, {}), target));
    EXPECT_EQ (target.getSize(), 41);
    EXPECT_EQ (FileFaults::namesIn (target.getParentDirectory()), juce::StringArray ("loop.mid"));
}

// A write that cannot complete (the disk fills up, the folder cannot be made) reports failure, leaves
// the old file as it was and leaves no temporary file behind.
TEST (MidiExport, FailedWriteKeepsOldFileAndLeavesNoTemporary)
{
    TestAudio::ScratchDir dir;
    const NoteMap noteMap;
    const auto target = dir.file ("loop.mid");
    ASSERT_TRUE (target.replaceWithText ("the old file"));

    // 2000 hits at 10 ms spacing over lanes 0 to 18 make a file larger than the 1000-byte limit.
    std::vector<Analysis::Hit> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back (hitAt (0.01 * i, (Inst) (i % 19)));
    const auto big = MidiTools::buildMidiFile (many, noteMap, 120.0, {});

    {
        // The size limit is held only inside this block, so the later write runs without it.
        FileFaults::FileSizeLimit diskFull (1000);
        ASSERT_TRUE (diskFull.isActive());
        EXPECT_FALSE (MidiTools::writeMidiFile (big, target));
    }
    EXPECT_EQ (target.loadFileAsString(), "the old file");
    EXPECT_EQ (FileFaults::namesIn (dir.dir), juce::StringArray ("loop.mid"));

    // A folder that cannot be made: its place is taken by a file.
    const auto blocker = dir.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // A file named blocker sits where the folder must be created, so the write fails and the file
    // keeps its text.
    EXPECT_FALSE (MidiTools::writeMidiFile (big, blocker.getChildFile ("loop.mid")));
    EXPECT_EQ (blocker.loadFileAsString(), "x");

    // With room again the same file is written whole.
    EXPECT_TRUE (MidiTools::writeMidiFile (big, target));
    EXPECT_GT (target.getSize(), 1000);
}
