#include "EditorTestKit.h"
#include "plugin/AudioThreadLoop.h"
#include "plugin/StateTestSupport.h"

#include "editor/GrooveBrowser.h"
#include "editor/KitBrowser.h"
#include "look/Theme.h"
#include "sound/ClassPatches.h"

using StateTest::CountingListener;
using StateTest::TemporaryHome;

namespace
{
// The two rows where the main editor puts them, on a plain header.
struct Header : EditorTestKit::LookCanvas
{
    explicit Header (TolvoAudioProcessor& p) : LookCanvas (980, 90), kits (p), grooves (p)
    {
        addAndMakeVisible (kits);
        addAndMakeVisible (grooves);
        kits.setBounds (320, 22, 617, 26);
        grooves.setBounds (320, 54, 635, 26);
    }

    KitBrowser kits;
    GrooveBrowser grooves;
};

class BrowserRowTest : public ::testing::Test
{
protected:
    BrowserRowTest() { processor.prepareToPlay (48000.0, 256); }

    juce::File kitFile (const juce::String& name) const
    {
        return processor.getUserPresetsDirectory().getChildFile (name + ".tolvopreset");
    }
    juce::File grooveFile (const juce::String& name) const
    {
        return processor.getUserGroovesDirectory().getChildFile (name + ".tolvogroove");
    }

    // Presses a button of the row's open dialog (1 the first button, 0 Cancel) and lets it finish.
    static void answer (BrowserRow& row, int result, const juce::String& typed = {})
    {
        auto* window = row.dialogs.latest();
        ASSERT_NE (window, nullptr);
        if (typed.isNotEmpty())
            window->getTextEditor ("name")->setText (typed);
        window->exitModalState (result);
        EditorTestKit::pumpMessages();
    }

    static std::vector<juce::String> items (const juce::ComboBox& box)
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.push_back (box.getItemText (i));
        return texts;
    }

    TemporaryHome home; // before the processor: user items go to a folder of the test's own
    TolvoAudioProcessor processor;
};

const FactoryKit& factoryKit (const TolvoAudioProcessor& p, const juce::String& name)
{
    for (const auto& kit : p.factoryKits)
        if (kit.name == name)
            return kit;
    throw std::runtime_error ("no such kit");
}

float raw (TolvoAudioProcessor& p, int lane, Parameters::LaneParam param)
{
    return p.laneParameters[(size_t) lane][(size_t) param]->load();
}

void expectEngineAgreesWithParameters (TolvoAudioProcessor& p)
{
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        const auto engine = Parameters::engineSettings (p.engine.sources[(size_t) lane]);
        for (int k = 0; k < Parameters::kNumLaneParams; ++k)
            EXPECT_EQ (engine[(size_t) k], raw (p, lane, (Parameters::LaneParam) k)) << lane << " " << k;
    }
}

// The hits as (time, lane) pairs, to see whether a list changed.
std::vector<std::pair<double, int>> hitList (const TolvoAudioProcessor& p)
{
    std::vector<std::pair<double, int>> list;
    for (const auto& h : p.analysisResult.hits)
        list.emplace_back (h.time, (int) h.inst);
    return list;
}
} // namespace

//==============================================================================
// Placed at the main editor's rectangles, every widget lands where the window's layout puts it;
// the snapshot is kept as an artefact.
TEST_F (BrowserRowTest, RowsLayOutTheirWidgetsAtTheWindowPositions)
{
    Header header (processor);
    header.grooves.select ("House", "House Basic", juce::dontSendNotification);

    const auto at = [&] (juce::Component& c) { return header.getLocalArea (c.getParentComponent(), c.getBounds()); };
    auto& k = header.kits;
    auto& g = header.grooves;
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { &k.label, { 320, 22, 40, 26 } },       { &k.genreBox, { 360, 22, 130, 26 } },
        { &k.itemBox, { 496, 22, 220, 26 } },    { &k.prevButton, { 722, 22, 28, 26 } },
        { &k.nextButton, { 753, 22, 28, 26 } },  { &k.saveButton, { 791, 22, 70, 26 } },
        { &k.deleteButton, { 867, 22, 70, 26 } }, { &g.label, { 320, 54, 58, 26 } },
        { &g.genreBox, { 378, 54, 130, 26 } },    { &g.itemBox, { 514, 54, 220, 26 } },
        { &g.prevButton, { 740, 54, 28, 26 } },   { &g.nextButton, { 771, 54, 28, 26 } },
        { &g.saveButton, { 809, 54, 70, 26 } },   { &g.deleteButton, { 885, 54, 70, 26 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (at (*component), bounds) << component->getName();

    EXPECT_EQ (k.label.getText(), "KIT");
    EXPECT_EQ (g.label.getText(), "GROOVE");
    EXPECT_EQ (k.label.findColour (juce::Label::textColourId), Theme::accent);
    EXPECT_EQ (k.itemBox.getTextWhenNothingSelected(), "- select a kit -");
    EXPECT_EQ (g.itemBox.getTextWhenNothingSelected(), "- select a groove -");
    EXPECT_EQ (k.prevButton.getTooltip(), "Previous kit, wrapping across all genres.");
    EXPECT_EQ (g.saveButton.getTooltip(),
               "Save the current hit list (from analysis, a groove, or hits you've added by hand) as a groove of your own.");
    EXPECT_EQ (k.genreBox.getTooltip(), "Pick a genre bank, or User for your own saved kits.");

    EditorTestKit::snapshot (header, "browser-rows");
    header.kits.select ("User", {}, juce::dontSendNotification);
    EditorTestKit::snapshot (header, "browser-rows-user-genre");
}

// The genre boxes list the factory genres with ids 1..n and "User" last; a new row shows the
// remembered choice (a remembered index outside the list clamped into it) without applying it.
TEST_F (BrowserRowTest, ANewRowShowsTheRememberedChoiceWithoutApplyingIt)
{
    {
        KitBrowser kits (processor);
        ASSERT_EQ (kits.genreBox.getNumItems(), 7);
        EXPECT_EQ (kits.genreBox.getItemText (0), "Trap / Hip-Hop");
        EXPECT_EQ (kits.genreBox.getItemId (6), 7);
        EXPECT_EQ (kits.genreBox.getItemText (6), "User");
        EXPECT_EQ (kits.itemBox.getSelectedId(), 0);

        GrooveBrowser grooves (processor);
        ASSERT_EQ (grooves.genreBox.getNumItems(), 13);
        EXPECT_EQ (grooves.genreBox.getItemId (12), 13);
        EXPECT_FALSE (grooves.deleteButton.isEnabled());
    }

    processor.grooveGenreIndex = 2;
    processor.grooveName = "House Basic";
    processor.kitGenreIndex = 99;
    CountingListener listener (processor);
    const auto hitsBefore = hitList (processor);

    GrooveBrowser grooves (processor);
    EXPECT_EQ (grooves.genreBox.getText(), "House");
    EXPECT_EQ (grooves.itemBox.getText(), "House Basic");
    KitBrowser kits (processor);
    EXPECT_EQ (kits.genreBox.getText(), "User");
    EXPECT_TRUE (kits.genreIsUser);
    EXPECT_TRUE (kits.deleteButton.isEnabled());

    processor.kitGenreIndex = -3;
    KitBrowser again (processor);
    EXPECT_EQ (again.genreBox.getSelectedItemIndex(), 0);

    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (hitList (processor), hitsBefore);
}

// Choosing a kit genre applies its first kit at once: the synth patches and modes of the kit, the
// mix reset, velocity sensitivity kept; host parameters and engine agree, also while audio runs.
TEST_F (BrowserRowTest, GenreChangeAppliesTheFirstKitAndTheHostHearsIt)
{
    KitBrowser kits (processor);
    int overlayRebuilds = 0;
    kits.onFactoryKitApplied = [&] { ++overlayRebuilds; };

    // A mix to be reset, a sensitivity to be kept, an extra layer to be switched off.
    StateTest::setParam (processor, "snare.gain", -9.0f);
    StateTest::setParam (processor, "snare.mute", 1.0f);
    StateTest::setParam (processor, "kick.solo", 1.0f);
    StateTest::setParam (processor, "snare.velSense", 0.3f);
    processor.engine.sources[snare].extras[1].enabled = true;
    processor.engine.sources[snare].extras[1].tune = 5.0f;

    {
        AudioThreadLoop audio (processor);
        kits.genreBox.setSelectedId (5, juce::sendNotificationSync); // "Latin"
    }

    ASSERT_EQ (kits.genreBox.getText(), "Latin");
    const auto& kit = factoryKit (processor, kits.itemBox.getText());
    EXPECT_EQ (kit.category, "Latin");
    EXPECT_EQ (kits.itemBox.getSelectedItemIndex(), 0);
    EXPECT_EQ (processor.kitName, kit.name);
    EXPECT_EQ (processor.kitGenreIndex, 4);
    EXPECT_EQ (overlayRebuilds, 1);

    for (int lane = 0; lane < kNumInst; ++lane)
    {
        const auto& source = processor.engine.sources[(size_t) lane];
        const bool used = kit.used[(size_t) lane];
        EXPECT_TRUE (source.patch.snapshot() == (used ? kit.patches[(size_t) lane] : Synth::classDefault ((Inst) lane)))
            << lane;
        EXPECT_EQ (raw (processor, lane, Parameters::mode), used ? (float) kit.sourceMode[(size_t) lane] : 1.0f) << lane;
        EXPECT_NEAR (raw (processor, lane, Parameters::gain), 0.0f, 1.0e-5f);
        EXPECT_EQ (raw (processor, lane, Parameters::mute), 0.0f);
        EXPECT_EQ (raw (processor, lane, Parameters::solo), 0.0f);
        EXPECT_NEAR (raw (processor, lane, Parameters::hybSynth), 0.6f, 1.0e-6f);
        EXPECT_NEAR (raw (processor, lane, Parameters::hybSample), 0.75f, 1.0e-6f);
        for (const auto& layer : source.extras)
            EXPECT_FALSE (layer.enabled.load());
    }
    EXPECT_NEAR (raw (processor, snare, Parameters::velSense), 0.3f, 1.0e-6f);
    EXPECT_EQ (processor.engine.sources[snare].extras[1].tune.load(), 0.0f);

    // The audio thread stopped; the host's next block copies the parameters once more.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    expectEngineAgreesWithParameters (processor);
}

// "<" and ">" walk every kit of every genre in order, user kits (sorted) last, and wrap.
TEST_F (BrowserRowTest, SteppingWrapsAndPutsUserItemsLast)
{
    KitBrowser kits (processor);
    const auto genres = getFactoryKitCategories();
    const auto& first = processor.factoryKits.front();
    std::vector<const FactoryKit*> lastGenre;
    for (const auto& kit : processor.factoryKits)
        if (kit.category == genres.back())
            lastGenre.push_back (&kit);
    ASSERT_FALSE (lastGenre.empty());

    struct Case
    {
        const char* what;
        juce::String genre, name; // start ("" name: nothing selected)
        int direction;
        juce::String expectGenre, expectName;
    };
    const std::vector<Case> withoutUserKits {
        { "next from the last kit wraps to the first", genres.back(), lastGenre.back()->name, 1, first.category, first.name },
        { "previous from the first wraps to the last", first.category, first.name, -1, genres.back(), lastGenre.back()->name },
        { "previous with nothing selected goes to the last", first.category, {}, -1, genres.back(), lastGenre.back()->name },
        { "next with nothing selected goes to the first", "User", {}, 1, first.category, first.name },
    };
    for (const auto& c : withoutUserKits)
    {
        kits.select (c.genre, c.name, juce::dontSendNotification);
        kits.step (c.direction);
        EXPECT_EQ (kits.genreBox.getText(), c.expectGenre) << c.what;
        EXPECT_EQ (kits.itemBox.getText(), c.expectName) << c.what;
        EXPECT_EQ (processor.kitName, c.expectName) << c.what; // applied
    }

    for (const char* name : { "beta", "Alpha" })
        ASSERT_TRUE (kits.writeAndSelect (name));

    kits.select (genres.back(), lastGenre.back()->name, juce::dontSendNotification);
    kits.step (1);
    EXPECT_EQ (kits.genreBox.getText(), "User");
    EXPECT_EQ (kits.itemBox.getText(), "Alpha");
    kits.step (1);
    EXPECT_EQ (kits.itemBox.getText(), "beta");
    kits.step (1);
    EXPECT_EQ (kits.itemBox.getText(), first.name);
    kits.step (-1);
    EXPECT_EQ (kits.itemBox.getText(), "beta");
}

// Saving: the dialog offers "My Kit", or the chosen user kit's name; the saved item is shown
// selected under the name it was stored as, without being applied again; a name of another user
// item asks first; empty names and an empty hit list write nothing.
TEST_F (BrowserRowTest, SaveSelectsTheStoredNameAndAsksBeforeReplacingAnotherItem)
{
    KitBrowser kits (processor);
    CountingListener listener (processor);

    kits.saveClicked();
    ASSERT_NE (kits.dialogs.latest(), nullptr);
    EXPECT_EQ (kits.dialogs.latest()->getName(), "Save Kit");
    EXPECT_EQ (kits.dialogs.latest()->getTextEditorContents ("name"), "My Kit");
    answer (kits, 1, "  Kit: 1  ");

    EXPECT_TRUE (kitFile ("Kit 1").existsAsFile());
    EXPECT_EQ (kits.genreBox.getText(), "User");
    EXPECT_EQ (kits.itemBox.getText(), "Kit 1");
    EXPECT_EQ (processor.kitName, "Kit 1");
    EXPECT_EQ (processor.kitGenreIndex, 6);
    EXPECT_EQ (listener.calls, 0); // nothing applied

    // Saving again offers the chosen kit's name and replaces it without asking.
    StateTest::setParam (processor, "kick.gain", -4.0f);
    kits.saveClicked();
    EXPECT_EQ (kits.dialogs.latest()->getTextEditorContents ("name"), "Kit 1");
    answer (kits, 1);
    EXPECT_EQ (kits.dialogs.numOpen(), 0);
    EXPECT_TRUE (kitFile ("Kit 1").loadFileAsString().contains ("gainDb=\"-4.0\""));

    // Another item's name: asked; Cancel keeps the file, Replace writes it.
    ASSERT_TRUE (kits.writeAndSelect ("Other"));
    const auto before = kitFile ("Kit 1").loadFileAsString();
    StateTest::setParam (processor, "kick.gain", 3.0f);
    kits.saveAs ("Kit: 1");
    ASSERT_EQ (kits.dialogs.numOpen(), 1);
    EXPECT_EQ (kits.dialogs.latest()->getName(), "Replace Kit");
    answer (kits, 0);
    EXPECT_EQ (kitFile ("Kit 1").loadFileAsString(), before);
    EXPECT_EQ (kits.itemBox.getText(), "Other");
    kits.saveAs ("Kit 1");
    answer (kits, 1);
    EXPECT_TRUE (kitFile ("Kit 1").loadFileAsString().contains ("gainDb=\"3.0\""));
    EXPECT_EQ (kits.itemBox.getText(), "Kit 1");

    // Names that clean to nothing write nothing and change no selection.
    for (const char* name : { "", "   ", "::" })
    {
        kits.saveAs (name);
        EXPECT_EQ (kits.dialogs.numOpen(), 0) << name;
        EXPECT_EQ (kits.itemBox.getText(), "Kit 1") << name;
    }
    EXPECT_EQ (processor.getUserPresetNames(), (std::vector<juce::String> { "Kit 1", "Other" }));

    // A groove needs hits.
    GrooveBrowser grooves (processor);
    ASSERT_TRUE (processor.analysisResult.hits.empty());
    grooves.saveClicked();
    EXPECT_EQ (grooves.dialogs.latest()->getTextEditorContents ("name"), "My Groove");
    answer (grooves, 1);
    EXPECT_TRUE (processor.getUserGrooveNames().empty());
    EXPECT_EQ (grooves.itemBox.getSelectedId(), 0);
}

// The name field has the keys as soon as the dialog is on screen, its offered name selected: keys
// typed into the dialog's window replace the name, and Return saves under the typed one.
TEST_F (BrowserRowTest, TypingIntoTheSaveDialogReplacesTheOfferedName)
{
    processor.applyGrooveData (processor.factoryGrooves.front()); // a groove is saved only with hits
    KitBrowser kits (processor);
    GrooveBrowser grooves (processor);

    const struct
    {
        BrowserRow& row;
        juce::String offered;
        juce::File saved;
    } rows[] = { { kits, "My Kit", kitFile ("Zed") }, { grooves, "My Groove", grooveFile ("Zed") } };

    for (const auto& r : rows)
    {
        r.row.saveClicked();
        EditorTestKit::pumpMessages(); // the dialog settles as it would before anyone types
        auto* window = r.row.dialogs.latest();
        ASSERT_NE (window, nullptr) << r.offered;
        auto* field = window->getTextEditor ("name");
        ASSERT_TRUE (MessagePump::runUntil ([field] { return field->hasKeyboardFocus (false); }, 2000)) << r.offered;
        EXPECT_EQ (field->getHighlightedText(), r.offered);

        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr) << r.offered;
        for (const auto c : juce::String ("Zed"))
            peer->handleKeyPress (juce::KeyPress (c, c == 'Z' ? juce::ModifierKeys::shiftModifier : 0, c));
        EXPECT_EQ (field->getText(), "Zed") << r.offered;
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        EditorTestKit::pumpMessages();

        EXPECT_EQ (r.row.dialogs.numOpen(), 0) << r.offered;
        EXPECT_TRUE (r.saved.existsAsFile()) << r.offered;
        EXPECT_EQ (r.row.itemBox.getText(), "Zed") << r.offered;
    }
}

// Delete asks, removes the file and empties the selection; the current hits and sounds stay.
TEST_F (BrowserRowTest, DeleteRemovesTheChosenUserItemOnly)
{
    GrooveBrowser grooves (processor);
    processor.applyGrooveData (processor.factoryGrooves.front());
    ASSERT_TRUE (grooves.writeAndSelect ("Mine"));
    const auto hits = hitList (processor);

    grooves.select (processor.factoryGrooves.front().category, processor.factoryGrooves.front().name,
                    juce::dontSendNotification);
    grooves.deleteClicked(); // a factory genre: nothing to delete
    EXPECT_EQ (grooves.dialogs.numOpen(), 0);

    grooves.select ("User", "Mine", juce::dontSendNotification);
    grooves.deleteClicked();
    ASSERT_EQ (grooves.dialogs.numOpen(), 1);
    EXPECT_EQ (grooves.dialogs.latest()->getName(), "Delete Groove");
    answer (grooves, 0);
    EXPECT_TRUE (grooveFile ("Mine").existsAsFile());

    grooves.deleteClicked();
    answer (grooves, 1);
    EXPECT_FALSE (grooveFile ("Mine").exists());
    EXPECT_EQ (grooves.itemBox.getNumItems(), 0);
    EXPECT_EQ (grooves.itemBox.getSelectedId(), 0);
    EXPECT_TRUE (grooves.deleteButton.isEnabled());
    EXPECT_EQ (hitList (processor), hits);

    grooves.deleteClicked(); // nothing selected: nothing happens
    EXPECT_EQ (grooves.dialogs.numOpen(), 0);
}

// Browsing grooves applies at once, unless the hit list holds the user's own edits: then the row
// asks, and Cancel leaves the hits and shows the groove that is really applied.
TEST_F (BrowserRowTest, AGrooveAsksBeforeReplacingTheUsersEdits)
{
    GrooveBrowser grooves (processor);
    const auto genres = getGroovePresetCategories();

    grooves.genreBox.setSelectedId (3, juce::sendNotificationSync); // "House": applied at once
    EXPECT_EQ (grooves.dialogs.numOpen(), 0);
    EXPECT_EQ (processor.grooveName, "House Basic");
    EXPECT_EQ (processor.analysisResult.summary, "House Basic (House)");
    EXPECT_FALSE (processor.hitsEdited);

    grooves.step (1); // still no edits
    EXPECT_EQ (grooves.dialogs.numOpen(), 0);
    const auto applied = processor.grooveName;

    processor.addHitAt (0.1, kick);
    EXPECT_TRUE (processor.hitsEdited);
    const auto edited = hitList (processor);

    grooves.genreBox.setSelectedId (1, juce::sendNotificationSync); // "Trap"
    ASSERT_EQ (grooves.dialogs.numOpen(), 1);
    EXPECT_EQ (grooves.dialogs.latest()->getName(), "Replace Hits");
    answer (grooves, 0);
    EXPECT_EQ (hitList (processor), edited);
    EXPECT_EQ (grooves.genreBox.getText(), "House");
    EXPECT_EQ (grooves.itemBox.getText(), applied);
    EXPECT_EQ (processor.grooveName, applied);

    grooves.step (-1);
    answer (grooves, 1);
    EXPECT_EQ (processor.grooveName, "House Basic");
    EXPECT_EQ (processor.analysisResult.summary, "House Basic (House)");
    EXPECT_FALSE (processor.hitsEdited);

    // A quantise counts as an edit; an empty list has nothing to lose.
    processor.exportOptions.division = 16;
    processor.quantizeAllHits();
    EXPECT_TRUE (processor.hitsEdited);
    processor.analysisResult.hits.clear();
    grooves.step (1);
    EXPECT_EQ (grooves.dialogs.numOpen(), 0);
    EXPECT_EQ (processor.grooveName, applied);
}

// A dialog left open when the row goes is closed with it and never acts.
TEST_F (BrowserRowTest, DialogsCloseWithTheRow)
{
    auto kits = std::make_unique<KitBrowser> (processor);
    kits->saveClicked();
    juce::Component::SafePointer<juce::AlertWindow> window (kits->dialogs.latest());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isCurrentlyModal());

    kits.reset();
    EXPECT_EQ (window, nullptr);
    EditorTestKit::pumpMessages();
    EXPECT_TRUE (processor.getUserPresetNames().empty());

    GrooveBrowser grooves (processor);
    grooves.saveClicked();
    grooves.closeDialogs();
    EXPECT_EQ (grooves.dialogs.numOpen(), 0);
    EditorTestKit::pumpMessages();
}
