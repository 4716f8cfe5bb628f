#pragma once

#include "editor/BrowserRow.h"

#include <functional>

// The kit row: the factory kits by genre and the user's kits. A factory kit sets every lane's synth
// patch and source mode and resets its mix and extra layers; a user kit restores a whole saved
// engine setup. Both reach the host parameters through the processor, which keeps the engine in line.
//
// The main editor gives it the bounds (320, 22, 617, 26) and sets onFactoryKitApplied.
class KitBrowser : public BrowserRow
{
public:
    explicit KitBrowser (TolvoAudioProcessor& processor);

    // Runs after a factory kit was applied: the main editor rebuilds an open synth editor on the
    // lane's new patch. (A user kit does not call it.)
    std::function<void()> onFactoryKitApplied;

    // Sets all 20 lanes from the kit: its patch and mode where it uses the lane, else the lane's
    // default patch in Synth mode; gain 0 dB, centre pan, mute and solo off, hybrid gains 0.6 and
    // 0.75, extra layers off and reset. Velocity sensitivity, the layers' patches and every sample
    // bank stay. Writes under the processor's stateLock, so that a host thread saving meanwhile
    // stores the whole kit or none of it; tells the listeners afterwards.
    static bool applyFactoryKit (TolvoAudioProcessor& processor, const FactoryKit& kit); // false: out of memory

private:
    std::vector<juce::String> factoryGenres() const override;
    std::vector<juce::String> factoryItems (const juce::String& genre) const override;
    std::vector<juce::String> userItems() const override;
    int& rememberedGenreIndex() override { return processor.kitGenreIndex; }
    juce::String& rememberedName() override { return processor.kitName; }
    bool applyFactoryItem (const juce::String& genre, const juce::String& name) override;
    bool applyUserItem (const juce::String& name) override;
    UserContent::Target userItemFile (const juce::String& name) const override;
    bool writeUserItem (const juce::String& name) override;
    void deleteUserItem (const juce::String& name) override;
};
