/*
 * The derived constructor calls setUp, which fills the genre box with the factory genres and then
 * the user genre, and shows the choice the processor remembers without applying it. Choosing a
 * genre refills the item box through populate and selects its first item; that change goes through
 * itemChosen to apply. apply records the choice in the processor before applying it and restores
 * the old choice when applying fails. step walks a flat list of every entry. The Save and Delete
 * buttons use the row's own dialogs, and each callback holds a SafePointer, so a row already
 * deleted does nothing.
 */
#include "editor/BrowserRow.h"

#include "look/AppFonts.h"
#include "look/Theme.h"

#include <algorithm>

namespace
{
// Widths in pixels of the widgets resized lays out after the label, with fixed gaps between them.
constexpr int kGenreWidth = 130;
constexpr int kItemWidth = 220;
constexpr int kStepWidth = 28;
constexpr int kButtonWidth = 70;
} // namespace

BrowserRow::BrowserRow (TolvoAudioProcessor& p, Texts t, int width)
    : processor (p), texts (std::move (t)), labelWidth (width)
{
}

BrowserRow::~BrowserRow() = default;

void BrowserRow::setUp()
{
    label.setText (texts.label, juce::dontSendNotification);
    label.setFont (AppFonts::heading (12.0f));
    label.setColour (juce::Label::textColourId, Theme::accent);
    addAndMakeVisible (label);

    genreBox.setTooltip (texts.genreTooltip);
    itemBox.setTooltip (texts.itemTooltip);
    itemBox.setTextWhenNothingSelected (texts.nothingSelected);
    genreBox.onChange = [this] { genreChanged(); };
    itemBox.onChange = [this] { itemChosen(); };
    addAndMakeVisible (genreBox);
    addAndMakeVisible (itemBox);

    prevButton.setTooltip (texts.prevTooltip);
    nextButton.setTooltip (texts.nextTooltip);
    saveButton.setTooltip (texts.saveTooltip);
    deleteButton.setTooltip (texts.deleteTooltip);
    prevButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    saveButton.onClick = [this] { saveClicked(); };
    deleteButton.onClick = [this] { deleteClicked(); };
    for (auto* b : { &prevButton, &nextButton, &saveButton, &deleteButton })
        addAndMakeVisible (b);

    genreBox.clear (juce::dontSendNotification);
    // Ids start at 1 because a combo box reports 0 when nothing is selected; the user genre takes
    // the id after the last factory genre, so it is always last.
    int id = 1;
    for (const auto& genre : factoryGenres())
        genreBox.addItem (genre, id++);
    genreBox.addItem (kUserGenre, id);

    showRememberedChoice();
}

void BrowserRow::showRememberedChoice()
{
    // An out-of-range remembered index still selects a genre: with three factory genres plus User,
    // an index of 7 clamps to 3, the user genre.
    const int index = std::clamp (rememberedGenreIndex(), 0, genreBox.getNumItems() - 1);
    genreBox.setSelectedItemIndex (index, juce::dontSendNotification);
    populate();

    // Selected silently, so the remembered item is only shown, not applied; when no item has the
    // remembered name, nothing is selected.
    for (int i = 0; i < itemBox.getNumItems(); ++i)
        if (itemBox.getItemText (i) == rememberedName())
            itemBox.setSelectedItemIndex (i, juce::dontSendNotification);
}

void BrowserRow::resized()
{
    auto area = getLocalBounds();
    label.setBounds (area.removeFromLeft (labelWidth));
    genreBox.setBounds (area.removeFromLeft (kGenreWidth));
    area.removeFromLeft (6);
    itemBox.setBounds (area.removeFromLeft (kItemWidth));
    area.removeFromLeft (6);
    prevButton.setBounds (area.removeFromLeft (kStepWidth));
    area.removeFromLeft (3);
    nextButton.setBounds (area.removeFromLeft (kStepWidth));
    area.removeFromLeft (10);
    saveButton.setBounds (area.removeFromLeft (kButtonWidth));
    area.removeFromLeft (6);
    deleteButton.setBounds (area.removeFromLeft (kButtonWidth));
}

//==============================================================================
void BrowserRow::populate()
{
    itemBox.clear (juce::dontSendNotification);
    // Set here, so saveClicked, deleteClicked and isSelectedUserItem all follow whichever genre
    // populate last filled.
    genreIsUser = genreBox.getText() == kUserGenre;

    const auto names = genreIsUser ? userItems() : factoryItems (genreBox.getText());
    int id = 1;
    for (const auto& name : names)
        itemBox.addItem (name, id++);

    // Only user items can be deleted, so Delete is enabled only for the user genre.
    deleteButton.setEnabled (genreIsUser);
}

void BrowserRow::select (const juce::String& genre, const juce::String& name, juce::NotificationType notification)
{
    // When the box has no such genre, the box and the remembered index stay as they are and
    // populate refills from the current genre.
    for (int i = 0; i < genreBox.getNumItems(); ++i)
    {
        if (genreBox.getItemText (i) == genre)
        {
            genreBox.setSelectedItemIndex (i, juce::dontSendNotification);
            rememberedGenreIndex() = i;
            break;
        }
    }

    populate();

    for (int i = 0; i < itemBox.getNumItems(); ++i)
    {
        if (itemBox.getItemText (i) == name)
        {
            // Only this selection uses the caller's notification; with sendNotificationSync the
            // item box's onChange runs itemChosen, which applies the item straight away.
            itemBox.setSelectedItemIndex (i, notification);
            break;
        }
    }
}

std::vector<BrowserRow::Entry> BrowserRow::allEntries() const
{
    std::vector<Entry> entries;
    for (const auto& genre : factoryGenres())
        for (const auto& name : factoryItems (genre))
            entries.push_back ({ genre, name });
    for (const auto& name : userItems())
        entries.push_back ({ kUserGenre, name });
    return entries;
}

void BrowserRow::step (int direction)
{
    const auto entries = allEntries();
    const int count = (int) entries.size();
    if (count == 0)
        return;

    // When several entries match, the last one counts.
    int current = -1;
    for (int i = 0; i < count; ++i)
        if (entries[(size_t) i].genre == genreBox.getText() && entries[(size_t) i].name == itemBox.getText())
            current = i;

    int next = 0;
    if (current >= 0)
        next = ((direction + count + current) % count + count) % count;
    else
        next = direction < 1 ? count - 1 : 0;

    select (entries[(size_t) next].genre, entries[(size_t) next].name, juce::sendNotificationSync);
}

//==============================================================================
void BrowserRow::genreChanged()
{
    populate();
    // Synchronous, so the first item passes through itemChosen and is applied, or asked about,
    // before this returns.
    if (itemBox.getNumItems() > 0)
        itemBox.setSelectedItemIndex (0, juce::sendNotificationSync);
}

void BrowserRow::itemChosen()
{
    // An id below 1 means nothing is selected, as right after populate.
    if (itemBox.getSelectedId() < 1)
        return;

    // Taken now because the dialog's callbacks run later, by which time the boxes may show
    // something else.
    const auto genre = genreBox.getText();
    const auto name = itemBox.getText();

    if (shouldAskBeforeApplying())
        askBeforeApplying (genre, name);
    else
        apply (genre, name);
}

void BrowserRow::apply (const juce::String& genre, const juce::String& name)
{
    // Kept so a failed apply can restore the previous choice.
    const auto previousName = rememberedName();
    const auto previousGenreIndex = rememberedGenreIndex();
    rememberedName() = name;
    for (int i = 0; i < genreBox.getNumItems(); ++i)
        if (genreBox.getItemText (i) == genre)
            rememberedGenreIndex() = i;

    // The processor remembers the new choice before applying it, so a successful apply needs no
    // further bookkeeping.
    const bool applied = genre == kUserGenre ? applyUserItem (name) : applyFactoryItem (genre, name);
    if (! applied)
    {
        // Out of memory: what was applied before stays, and so does the row's choice.
        rememberedName() = previousName;
        rememberedGenreIndex() = previousGenreIndex;
        // Reselects the previous genre and item without notifications, so nothing is applied
        // again.
        showRememberedChoice();
    }
}

void BrowserRow::askBeforeApplying (const juce::String& genre, const juce::String& name)
{
    SafePointer<BrowserRow> safe (this);
    dialogs.ask (
        *this, "Replace Hits", "The hit list holds edits of your own. Replace it with " + AlertDialogs::quoted (name) + "?",
        "Replace",
        [safe, genre, name]
        {
            if (safe != nullptr)
                safe->apply (genre, name);
        },
        [safe]
        {
            if (safe != nullptr)
                safe->showRememberedChoice(); // back to what is really applied
        });
}

//==============================================================================
void BrowserRow::saveClicked()
{
    auto window = AlertDialogs::make (*this, texts.saveTitle, texts.saveMessage, juce::MessageBoxIconType::NoIcon);
    // In the user genre the current item's name is offered, so accepting it updates that item;
    // otherwise the row's default name is offered.
    window->addTextEditor ("name", genreIsUser ? itemBox.getText() : texts.defaultName, {});
    AlertDialogs::addConfirmAndCancel (*window, "Save");

    SafePointer<BrowserRow> safe (this);
    dialogs.show (std::move (window), [safe] (int result, juce::AlertWindow& w)
                  {
                      // Result 1 is the Save button; Cancel (0) or a dialog closed by closeDialogs
                      // writes nothing.
                      if (safe != nullptr && result == 1)
                          safe->saveAs (w.getTextEditorContents ("name"));
                  });
}

bool BrowserRow::isSelectedUserItem (const juce::String& name) const
{
    return genreIsUser && itemBox.getSelectedId() >= 1 && itemBox.getText() == name;
}

void BrowserRow::saveAs (const juce::String& typedName)
{
    const auto target = userItemFile (typedName);
    // An unusable name (any outcome but done) or nothing to save returns without a word.
    if (target.outcome != UserContent::Outcome::done || ! hasSomethingToSave())
        return;

    // Saving over the chosen user item is how it is updated; over any other one, ask first.
    const auto storedName = target.file.getFileNameWithoutExtension();
    // The comparison uses the stored, cleaned name, so typing "Kit: 1" while "Kit 1" is selected
    // updates it without asking.
    if (target.file.exists() && ! isSelectedUserItem (storedName))
        askBeforeReplacing (typedName, storedName);
    else
        writeAndSelect (typedName);
}

void BrowserRow::askBeforeReplacing (const juce::String& typedName, const juce::String& storedName)
{
    SafePointer<BrowserRow> safe (this);
    dialogs.ask (*this, texts.replaceTitle,
                 "A user " + texts.item + " named " + AlertDialogs::quoted (storedName) + " already exists. Replace it?",
                 "Replace",
                 [safe, typedName]
                 {
                     // The write's result is ignored here; a failed write leaves the list and
                     // selection as they were.
                     if (safe != nullptr)
                         safe->writeAndSelect (typedName);
                 });
}

bool BrowserRow::writeAndSelect (const juce::String& typedName)
{
    if (! writeUserItem (typedName))
        return false;

    // The list shows file names, which are the typed name cleaned ("Kit: 1" is stored as "Kit 1").
    const auto storedName = userItemFile (typedName).file.getFileNameWithoutExtension();
    // Remembered first, then shown with dontSendNotification, so the item just written from the
    // current setup is not applied again.
    rememberedName() = storedName;
    select (kUserGenre, storedName, juce::dontSendNotification);
    return true;
}

//==============================================================================
void BrowserRow::deleteClicked()
{
    // Guarded here as well as by the button's enabled state.
    if (! genreIsUser || itemBox.getSelectedId() < 1)
        return;

    const auto name = itemBox.getText();
    SafePointer<BrowserRow> safe (this);
    dialogs.ask (*this, texts.deleteTitle, "Delete the user " + texts.item + " " + AlertDialogs::quoted (name) + "?",
                 "Delete",
                 [safe, name]
                 {
                     if (safe != nullptr)
                         safe->deleteItem (name);
                 });
}

void BrowserRow::deleteItem (const juce::String& name)
{
    deleteUserItem (name);
    // After the refill nothing is selected; the remembered name is left as it was.
    populate();
}
