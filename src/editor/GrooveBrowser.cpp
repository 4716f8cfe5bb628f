/*
 * Fills in the groove side of BrowserRow's shared row: its texts, its lists and its actions,
 * reached through the overrides. Factory grooves come from processor.factoryGrooves by genre; user
 * grooves are loaded, saved, deleted and located through UserContent and the processor's
 * user-grooves folder. Every read of the hit list takes processor.stateLock.
 */
#include "editor/GrooveBrowser.h"

namespace
{
// Every text the shared row shows or asks with, set for grooves.
BrowserRow::Texts grooveTexts()
{
    BrowserRow::Texts t;
    t.label = "GROOVE";
    t.item = "groove";
    t.genreTooltip = "Pick a genre of ready-made MIDI grooves.";
    t.itemTooltip = "Pick a groove within the selected genre - each genre has a Basic pattern, at least one "
                    "Variation, and a Fill. Applying one replaces the current hit list; Original-mode preview has "
                    "nothing to play until you load or resynthesize audio, since a groove has none of its own.";
    t.nothingSelected = "- select a groove -";
    t.prevTooltip = "Previous groove, wrapping across all genres.";
    t.nextTooltip = "Next groove, wrapping across all genres.";
    t.saveTooltip = "Save the current hit list (from analysis, a groove, or hits you've added by hand) as a groove "
                    "of your own.";
    t.deleteTooltip = "Delete the selected user groove.";
    t.saveTitle = "Save Groove";
    t.saveMessage = "Name your groove:";
    t.defaultName = "My Groove";
    t.deleteTitle = "Delete Groove";
    t.replaceTitle = "Replace Groove";
    return t;
}

constexpr int kGrooveLabelWidth = 58;
} // namespace

GrooveBrowser::GrooveBrowser (TolvoAudioProcessor& p)
    : BrowserRow (p, grooveTexts(), kGrooveLabelWidth)
{
    setUp();
}

std::vector<juce::String> GrooveBrowser::factoryGenres() const
{
    return getGroovePresetCategories();
}

std::vector<juce::String> GrooveBrowser::factoryItems (const juce::String& genre) const
{
    return namesIn (processor.factoryGrooves, genre);
}

std::vector<juce::String> GrooveBrowser::userItems() const
{
    return processor.getUserGrooveNames();
}

bool GrooveBrowser::applyFactoryItem (const juce::String& genre, const juce::String& name)
{
    // A genre and name that match no factory groove apply nothing yet return true; only
    // applyGrooveData's answer can make this false.
    if (const auto* groove = find (processor.factoryGrooves, genre, name))
        return processor.applyGrooveData (*groove);
    return true;
}

bool GrooveBrowser::applyUserItem (const juce::String& name)
{
    // Only running out of memory counts as a failure here; any other outcome of the load returns
    // true.
    return UserContent::loadGroove (processor, name) != UserContent::Outcome::outOfMemory;
}

UserContent::Target GrooveBrowser::userItemFile (const juce::String& name) const
{
    return UserContent::itemFile (processor.getUserGroovesDirectory(), name, UserContent::kGrooveExtension);
}

bool GrooveBrowser::writeUserItem (const juce::String& name)
{
    // Unlike loading, only a completed save counts as success; every other outcome returns false.
    return UserContent::saveGroove (processor, name) == UserContent::Outcome::done;
}

void GrooveBrowser::deleteUserItem (const juce::String& name)
{
    UserContent::deleteGroove (name);
}

bool GrooveBrowser::shouldAskBeforeApplying() const
{
    const juce::ScopedLock lock (processor.stateLock);
    // Asks only when the user has edited the hits and some are left; an empty list has nothing to
    // lose.
    return processor.hitsEdited && ! processor.analysisResult.hits.empty();
}

bool GrooveBrowser::hasSomethingToSave() const
{
    const juce::ScopedLock lock (processor.stateLock);
    return ! processor.analysisResult.hits.empty();
}
