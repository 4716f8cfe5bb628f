/*
 * Tests of the user groove and kit files, each run under a temporary home folder of its own. They
 * cover where the folders lie, how names are listed, cleaned and refused, how grooves and kits
 * save and load back into a second processor, and which file contents the groove reader accepts,
 * clamps or drops. Most tests first call makeEverythingNonDefault, so a round trip that lost a
 * field would show. The checks are mainly the Outcome each UserContent call returns, and a
 * counting listener shows whether a load changed the processor.
 */
#include "StateTestSupport.h"

#include "plugin/UserContent.h"

#include <gtest/gtest.h>

using namespace StateTest;
using UserContent::Outcome;

namespace
{
// Members are built in declaration order and destroyed in reverse, so the processor is destroyed
// before the temporary home folder is deleted and HOME is put back.
class UserContentTest : public ::testing::Test
{
protected:
    // The folder paths come from the processor; the first test shows that they exist by the time
    // they are read.
    juce::File grooves() const { return processor.getUserGroovesDirectory(); }
    juce::File presets() const { return processor.getUserPresetsDirectory(); }

    TemporaryHome home; // before the processor, so that nothing touches the real home folder
    TolvoAudioProcessor processor;
};

// Wraps hit elements in a TolvoGroove root, with the attribute text placed inside the opening tag.
// For example, grooveFile ("<H/>", "bpm=\"0\"") gives <TolvoGroove bpm="0"><H/></TolvoGroove>.
juce::String grooveFile (const juce::String& hits, const juce::String& rootAttributes = {})
{
    return "<TolvoGroove " + rootAttributes + ">" + hits + "</TolvoGroove>";
}
} // namespace

TEST_F (UserContentTest, FoldersLieUnderTheUserConfigFolderAndAreCreated)
{
    const auto base = UserContent::productFolder();
#if JUCE_LINUX
    // The exact place is checked on Linux only: the .config folder under the temporary home.
    EXPECT_EQ (base, home.home.getChildFile (".config/Quenby/TOLVO"));
#endif
    EXPECT_EQ (grooves(), base.getChildFile ("UserGrooves"));
    EXPECT_EQ (presets(), base.getChildFile ("UserPresets"));
    EXPECT_TRUE (grooves().isDirectory());
    // Removing the whole tree shows that listing the preset names makes the presets folder again.
    base.deleteRecursively();
    EXPECT_TRUE (processor.getUserPresetNames().empty());
    EXPECT_TRUE (presets().isDirectory());
}

TEST_F (UserContentTest, NamesAreListedSortedByCharacterCode)
{
    // Four groove files whose names differ in case, so the expected order shows whether sorting is
    // by character code.
    for (const char* name : { "b", "A", "a", "Zed" })
        grooves().getChildFile (juce::String (name) + ".tolvogroove").replaceWithText ("<TolvoGroove/>");

    // Each of these is skipped by the listing: a file with another extension, a preset file in the
    // grooves folder, a directory named like a groove, and a groove one folder down.
    grooves().getChildFile ("notes.txt").replaceWithText ("x");
    grooves().getChildFile ("kit.tolvopreset").replaceWithText ("x");
    grooves().getChildFile ("folder.tolvogroove").createDirectory();
    grooves().getChildFile ("sub").getChildFile ("deep.tolvogroove").create();

    // Sorting is by character code, so every upper-case initial sorts before every lower-case one.
    EXPECT_EQ (processor.getUserGrooveNames(), (std::vector<juce::String> { "A", "Zed", "a", "b" }));
    EXPECT_EQ (processor.getUserPresetNames(), std::vector<juce::String>());
}

TEST_F (UserContentTest, GrooveRoundTripThroughTheFile)
{
    makeEverythingNonDefault (processor);
    // The spaces around the name are trimmed, both in the file name and in the name attribute.
    ASSERT_EQ (UserContent::saveGroove (processor, "  My Groove  "), Outcome::done);

    const auto file = grooves().getChildFile ("My Groove.tolvogroove");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TolvoGroove");
    EXPECT_EQ (xml->getStringAttribute ("name"), "My Groove");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n")); // the framework's default text format

    // A second processor shows that the loop travels through the file alone.
    TolvoAudioProcessor other;
    ASSERT_EQ (UserContent::loadGroove (other, "My Groove"), Outcome::done);

    const auto& saved = processor.analysisResult;
    const auto& loaded = other.analysisResult;
    EXPECT_EQ (loaded.bpm, saved.bpm);
    EXPECT_EQ (loaded.loopBeats, saved.loopBeats);
    ASSERT_EQ (loaded.hits.size(), saved.hits.size());

    // Compared index by index, so the loaded hits must come back in the order of the saved list.
    for (size_t i = 0; i < saved.hits.size(); ++i)
    {
        EXPECT_EQ (loaded.hits[i].time, saved.hits[i].time);
        EXPECT_EQ (loaded.hits[i].velocity, saved.hits[i].velocity);
    }

    // A hit left on lane other travels as the classifier's lane.
    EXPECT_EQ (saved.hits[2].inst, Inst::other);
    EXPECT_EQ (loaded.hits[2].inst, Inst::hatC);
}

TEST_F (UserContentTest, SavingUnderAnExistingNameReplacesTheFile)
{
    makeEverythingNonDefault (processor);
    ASSERT_EQ (UserContent::saveGroove (processor, "Same"), Outcome::done);
    // Cutting the hits down to one makes the second file tell apart from the first.
    processor.analysisResult.hits.resize (1);
    ASSERT_EQ (UserContent::saveGroove (processor, "Same"), Outcome::done);

    EXPECT_EQ (processor.getUserGrooveNames(), std::vector<juce::String> { "Same" });
    const auto xml = juce::parseXML (grooves().getChildFile ("Same.tolvogroove"));
    ASSERT_NE (xml, nullptr);
    // The root holds a single child, matching the one hit left, so nothing of the first save
    // survives.
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

TEST_F (UserContentTest, EmptyLoopsAndEmptyNamesWriteNothing)
{
    // A fresh processor has no hits, so the groove is refused before any name is checked.
    EXPECT_EQ (UserContent::saveGroove (processor, "Nothing"), Outcome::nothingToSave);
    makeEverythingNonDefault (processor);
    // Once there are hits, a name of spaces only is refused as empty; a kit with an empty name is
    // refused as well.
    EXPECT_EQ (UserContent::saveGroove (processor, "   "), Outcome::emptyName);
    EXPECT_EQ (UserContent::saveKit (processor, ""), Outcome::emptyName);
    EXPECT_TRUE (processor.getUserGrooveNames().empty());
    EXPECT_TRUE (processor.getUserPresetNames().empty());
}

TEST_F (UserContentTest, UnsafeNamesNeverLeaveTheirFolder)
{
    makeEverythingNonDefault (processor);
    const auto outside = home.home.getChildFile ("victim.tolvogroove");
    outside.replaceWithText ("<TolvoGroove><H inst=\"kick\"/></TolvoGroove>");

    // Each name expects one outcome. "///" loses all its separators and is left empty. "/.ssh"
    // likewise leaves ".ssh". 129 ASCII characters are too long, and so are 128 two-byte
    // characters, while 128 ASCII characters pass below, so the length limit counts bytes.
    const std::vector<std::pair<juce::String, Outcome>> names {
        { "///", Outcome::emptyName },
        { "~", Outcome::unsafeName },
        { "~root", Outcome::unsafeName },
        { ".hidden", Outcome::unsafeName },
        { "..", Outcome::unsafeName },
        { "../victim", Outcome::unsafeName },
        { "../../../../victim", Outcome::unsafeName },
        { "/.ssh", Outcome::unsafeName },
        { juce::String::repeatedString ("x", 129), Outcome::nameTooLong },
        { juce::String::repeatedString ("\xc3\xa9", 128), Outcome::nameTooLong }, // 256 bytes of UTF-8
    };

    // Each of the six calls must give the same outcome for a name, and describe must give text for
    // each outcome.
    for (const auto& [name, expected] : names)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (UserContent::saveGroove (processor, name), expected);
        EXPECT_EQ (UserContent::saveKit (processor, name), expected);
        EXPECT_EQ (UserContent::loadGroove (processor, name), expected);
        EXPECT_EQ (UserContent::loadKit (processor, name), expected);
        EXPECT_EQ (UserContent::deleteGroove (name), expected);
        EXPECT_EQ (UserContent::deleteKit (name), expected);
        EXPECT_FALSE (UserContent::describe (expected).isEmpty());
    }

    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (processor.getUserGrooveNames().empty());
    // The search covers the whole temporary home. Its one match is the file placed outside, so no
    // refused call wrote anything anywhere.
    EXPECT_EQ (home.home.findChildFiles (juce::File::findFiles, true, "*.tolvo*").size(), 1);

    // Separators are removed, not followed: the file lands in the folder under the cleaned name.
    EXPECT_EQ (UserContent::saveGroove (processor, "a/../b:c"), Outcome::done);
    // "a/../b:c" loses its '/' and ':' and becomes "a..bc", which is accepted, while the name
    // attribute keeps the name as typed.
    EXPECT_EQ (processor.getUserGrooveNames(), std::vector<juce::String> { "a..bc" });
    EXPECT_EQ (juce::parseXML (grooves().getChildFile ("a..bc.tolvogroove"))->getStringAttribute ("name"), "a/../b:c");
    EXPECT_EQ (UserContent::saveGroove (processor, juce::String::repeatedString ("x", 128)), Outcome::done);
}

TEST_F (UserContentTest, ALinkInTheFolderDoesNotLeadAReadOutside)
{
    const auto outside = home.home.getChildFile ("elsewhere.tolvogroove");
    outside.replaceWithText (grooveFile ("<H inst=\"kick\"/>"));
    // The link is made inside the grooves folder and points at a file outside it.
    ASSERT_TRUE (outside.createSymbolicLink (grooves().getChildFile ("link.tolvogroove"), true));

    // The link is refused as unsafeName rather than followed, and no hit reaches the processor.
    EXPECT_EQ (UserContent::loadGroove (processor, "link"), Outcome::unsafeName);
    EXPECT_TRUE (processor.analysisResult.hits.empty());
}

TEST_F (UserContentTest, DeletingRemovesOnlyTheNamedFile)
{
    makeEverythingNonDefault (processor);
    ASSERT_EQ (UserContent::saveGroove (processor, "One"), Outcome::done);
    ASSERT_EQ (UserContent::saveGroove (processor, "Two"), Outcome::done);
    ASSERT_EQ (UserContent::saveKit (processor, "One"), Outcome::done);

    EXPECT_EQ (UserContent::deleteGroove ("One"), Outcome::done);
    // A second delete of the same name reports notFound.
    EXPECT_EQ (UserContent::deleteGroove ("One"), Outcome::notFound);
    EXPECT_EQ (processor.getUserGrooveNames(), std::vector<juce::String> { "Two" });
    // The kit saved as One is untouched by deleting the groove named One.
    EXPECT_EQ (processor.getUserPresetNames(), std::vector<juce::String> { "One" });
}

TEST_F (UserContentTest, GrooveReaderRules)
{
    struct Rule
    {
        const char* what;
        juce::String text;
        bool applies;
        std::function<void (const GroovePreset&)> check;
    };

    // "defaults" shows what a bare hit and root become: bpm 120, four beats, category User, the
    // name passed in, and velocity 0.8 at time 0. The next rule drops "cajon", an H without inst
    // and a lower-case h element. It reads "TEK" as tek and keeps the file order, 1.5 before 0.5.
    // The "hostile" rule turns nan time and inf velocity into the defaults 0 and 0.8. It clamps -1
    // and -3 to 0 and bounds bpm to 1 and loopBeats to 1024.
    const std::vector<Rule> rules {
        { "defaults", grooveFile ("<H inst=\"snare\"/>"), true,
          [] (const auto& g)
          {
              EXPECT_EQ (g.bpm, 120.0);
              EXPECT_EQ (g.loopBeats, 4.0);
              EXPECT_EQ (g.category, "User");
              EXPECT_EQ (g.name, "chosen");
              ASSERT_EQ (g.hits.size(), 1u);
              EXPECT_EQ (g.hits[0].velocity, 0.8f);
              EXPECT_EQ (g.hits[0].time, 0.0);
          } },
        { "unknown lanes are dropped, the rest stay, in order",
          grooveFile ("<H t=\"2\" inst=\"cajon\"/><H t=\"1.5\" inst=\"TEK\"/><H t=\"1\"/><h t=\"0\" inst=\"kick\"/><H t=\"0.5\" inst=\"kick\"/>"), true,
          [] (const auto& g)
          {
              ASSERT_EQ (g.hits.size(), 2u);
              EXPECT_EQ (g.hits[0].inst, Inst::tek);
              EXPECT_EQ (g.hits[1].time, 0.5);
          } },
        { "hostile values are clamped",
          grooveFile ("<H t=\"nan\" v=\"inf\" inst=\"kick\"/><H t=\"-1\" v=\"-3\" inst=\"kick\"/>", "bpm=\"0\" loopBeats=\"1e300\""), true,
          [] (const auto& g)
          {
              EXPECT_EQ (g.bpm, 1.0);
              EXPECT_EQ (g.loopBeats, 1024.0);
              EXPECT_EQ (g.hits[0].time, 0.0);
              EXPECT_EQ (g.hits[0].velocity, 0.8f);
              EXPECT_EQ (g.hits[1].time, 0.0);
              EXPECT_EQ (g.hits[1].velocity, 0.0f);
          } },
        { "no usable hit", grooveFile ("<H inst=\"nothing\"/><H/>"), false, nullptr },
    };

    // The ASSERT stops the test at the first rule that is read wrongly. A rule's check runs only
    // when a groove came back, so the null check is never called.
    for (const auto& rule : rules)
    {
        SCOPED_TRACE (rule.what);
        const auto xml = juce::parseXML (rule.text);
        ASSERT_NE (xml, nullptr);
        const auto groove = UserContent::grooveFromXml (*xml, "chosen");
        ASSERT_EQ (groove.has_value(), rule.applies);
        if (groove)
            rule.check (*groove);
    }
}

TEST_F (UserContentTest, AGrooveWithoutUsableHitsOrAnUnreadableFileChangesNothing)
{
    makeEverythingNonDefault (processor);
    CountingListener listener (processor);
    grooves().getChildFile ("Bad.tolvogroove").replaceWithText (grooveFile ("<H inst=\"nothing\"/>"));
    grooves().getChildFile ("Broken.tolvogroove").replaceWithText ("<TolvoGroove><H");

    EXPECT_EQ (UserContent::loadGroove (processor, "Bad"), Outcome::noUsableHits);
    // Text that does not parse is reported as notFound, the same as the missing file below.
    EXPECT_EQ (UserContent::loadGroove (processor, "Broken"), Outcome::notFound);
    EXPECT_EQ (UserContent::loadGroove (processor, "Missing"), Outcome::notFound);
    // The four hits from makeEverythingNonDefault remain, and no listener was told anything.
    EXPECT_EQ (processor.analysisResult.hits.size(), 4u);
    EXPECT_EQ (listener.calls, 0);
}

TEST_F (UserContentTest, KitRoundTripRestoresSettingsPatchesAndNotes)
{
    makeEverythingNonDefault (processor);
    ASSERT_EQ (UserContent::saveKit (processor, " Heavy "), Outcome::done);

    const auto xml = juce::parseXML (presets().getChildFile ("Heavy.tolvopreset"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TolvoEngine");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Heavy");

    TolvoAudioProcessor other;
    CountingListener listener (other);
    ASSERT_EQ (UserContent::loadKit (other, "Heavy"), Outcome::done);
    // One notification for the whole kit.
    EXPECT_EQ (listener.calls, 1);

    // With false as the second argument, the attributes must also come in the same order for the
    // two engine states to count as equivalent.
    EXPECT_TRUE (other.engineStateToXml()->isEquivalentTo (processor.engineStateToXml().get(), false));
    // The snare.gain parameter follows the loaded slot's gain of -3.5.
    EXPECT_FLOAT_EQ (paramValue (other, "snare.gain"), -3.5f);
    EXPECT_EQ (other.noteMap[kick].load(), 35);
    EXPECT_TRUE (other.analysisResult.hits.empty()); // a kit carries no loop
}

TEST_F (UserContentTest, AKitWithoutANoteMapKeepsTheNotes)
{
    // A hand-written kit with one slot and no note map.
    presets().getChildFile ("Plain.tolvopreset").replaceWithText ("<TolvoEngine name=\"Plain\"><Slot key=\"kick\" gainDb=\"-4\"/></TolvoEngine>");
    processor.noteMap[snare] = 40;

    ASSERT_EQ (UserContent::loadKit (processor, "Plain"), Outcome::done);
    EXPECT_EQ (processor.noteMap[snare].load(), 40);
    // The single slot's gain still reaches the kick.gain parameter.
    EXPECT_FLOAT_EQ (paramValue (processor, "kick.gain"), -4.0f);
}
