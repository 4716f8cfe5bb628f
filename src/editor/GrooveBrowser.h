#pragma once

#include "editor/BrowserRow.h"

// The groove row: the factory grooves by genre and the user's grooves. Choosing one replaces the
// loop state by its hits, tempo and length; when the hit list holds edits of the user's own since
// the last analysis or groove, the row asks first.
//
// The main editor gives it the bounds (320, 54, 635, 26); it needs no callback.
class GrooveBrowser : public BrowserRow
{
public:
    explicit GrooveBrowser (TolvoAudioProcessor& processor);

private:
    std::vector<juce::String> factoryGenres() const override;
    std::vector<juce::String> factoryItems (const juce::String& genre) const override;
    std::vector<juce::String> userItems() const override;
    int& rememberedGenreIndex() override { return processor.grooveGenreIndex; }
    juce::String& rememberedName() override { return processor.grooveName; }
    bool applyFactoryItem (const juce::String& genre, const juce::String& name) override;
    bool applyUserItem (const juce::String& name) override;
    UserContent::Target userItemFile (const juce::String& name) const override;
    bool writeUserItem (const juce::String& name) override;
    void deleteUserItem (const juce::String& name) override;
    bool shouldAskBeforeApplying() const override;
    bool hasSomethingToSave() const override;
};
