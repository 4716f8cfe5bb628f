#pragma once

#include "editor/AlertDialogs.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One header row of the main editor: a genre box (the factory genres, then "User"), the items of
// that genre, previous and next buttons that walk every item of every genre, "Save" (the current
// setup as a user item) and "Delete" (the chosen user item). The kit and groove rows differ only
// in what they list, apply, write and delete; the processor remembers each row's genre and name,
// so a new window shows the last choice again without applying it.
//
// Laid out from the left edge of its bounds: the label (its own width), genre box 130, 6 gap, item
// box 220, 6 gap, "<" 28, 3 gap, ">" 28, 10 gap, "Save" 70, 6 gap, "Delete" 70; every widget is the
// row's height. The row opens its dialogs itself and closes them when it goes (closeDialogs).
class BrowserRow : public juce::Component
{
public:
    // Everything the user reads in a row.
    struct Texts
    {
        juce::String label;           // "KIT"
        juce::String item;            // "kit", in dialog messages
        juce::String genreTooltip, itemTooltip, nothingSelected;
        juce::String prevTooltip, nextTooltip, saveTooltip, deleteTooltip;
        juce::String saveTitle, saveMessage, defaultName, deleteTitle, replaceTitle;
    };

    static constexpr const char* kUserGenre = "User";
    static constexpr int kRowHeight = 26;

    ~BrowserRow() override;

    void resized() override;

    // Refills the item box from the genre box; nothing is selected afterwards.
    void populate();
    // Shows a genre (when the genre box has it) and the item of that name (when the list has it).
    void select (const juce::String& genre, const juce::String& name, juce::NotificationType notification);
    // Goes to the previous (-1) or next (1) item across all genres, user items last, and applies it.
    void step (int direction);

    // The genre box's change: the first item of the new genre is chosen (and so applied).
    void genreChanged();
    // The item box's change: applies the chosen item, or first asks when the row wants that.
    void itemChosen();
    // Remembers the choice in the processor and applies it; an item that does not exist applies nothing.
    void apply (const juce::String& genre, const juce::String& name);

    // The dialogs of the two buttons.
    void saveClicked();
    void deleteClicked();

    // What the Save dialog does with a typed name: writes the user item and shows it selected,
    // first asking when the name is that of another user item. Unusable names write nothing.
    void saveAs (const juce::String& typedName);
    // Writes without asking; true when written.
    bool writeAndSelect (const juce::String& typedName);
    // What the Delete dialog does: deletes the user item and refills the list.
    void deleteItem (const juce::String& name);

    // Closes any open dialog of this row without acting on it.
    void closeDialogs() { dialogs.closeAll(); }

    juce::Label label;
    juce::ComboBox genreBox;
    juce::ComboBox itemBox;
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton saveButton { "Save" };
    juce::TextButton deleteButton { "Delete" };
    bool genreIsUser = false; // while the genre box shows "User"

    AlertDialogs dialogs;

protected:
    BrowserRow (TolvoAudioProcessor& processor, Texts texts, int labelWidth);

    // Sets the widgets up and shows the remembered choice; the derived constructor calls it.
    void setUp();

    // What the row lists and does, given by the kit and groove rows.
    virtual std::vector<juce::String> factoryGenres() const = 0;
    virtual std::vector<juce::String> factoryItems (const juce::String& genre) const = 0;
    virtual std::vector<juce::String> userItems() const = 0;
    virtual int& rememberedGenreIndex() = 0;
    virtual juce::String& rememberedName() = 0;
    // Both give false when the item did not fit in memory, and so changed nothing.
    virtual bool applyFactoryItem (const juce::String& genre, const juce::String& name) = 0;
    virtual bool applyUserItem (const juce::String& name) = 0;
    virtual UserContent::Target userItemFile (const juce::String& name) const = 0;
    virtual bool writeUserItem (const juce::String& name) = 0;
    virtual void deleteUserItem (const juce::String& name) = 0;
    // True when applying an item now would throw away something the user should be asked about.
    virtual bool shouldAskBeforeApplying() const { return false; }
    virtual bool hasSomethingToSave() const { return true; }

    // The names of a factory collection's items of one genre, in collection order, and the first
    // item of a genre and name (null when there is none).
    template <typename Collection>
    static std::vector<juce::String> namesIn (const Collection& items, const juce::String& genre)
    {
        std::vector<juce::String> names;
        for (const auto& item : items)
            if (item.category == genre)
                names.push_back (item.name);
        return names;
    }

    template <typename Collection>
    static const typename Collection::value_type* find (const Collection& items, const juce::String& genre,
                                                        const juce::String& name)
    {
        for (const auto& item : items)
            if (item.category == genre && item.name == name)
                return &item;
        return nullptr;
    }

    TolvoAudioProcessor& processor;
    const Texts texts;

private:
    struct Entry
    {
        juce::String genre, name;
    };
    std::vector<Entry> allEntries() const;
    bool isSelectedUserItem (const juce::String& name) const;
    void askBeforeApplying (const juce::String& genre, const juce::String& name);
    void askBeforeReplacing (const juce::String& typedName, const juce::String& storedName);
    void showRememberedChoice();

    const int labelWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserRow)
};
