/*
 * Fills the generic BrowserRow with kit behaviour: the texts it shows, the factory kit list from
 * the processor, and the user kits as preset files handled by UserContent. Picking a factory kit
 * goes through applyFactoryKit, which rewrites every lane under stateLock and tells the listeners
 * once the lock is gone; loading, saving and deleting a user kit are left to UserContent.
 */
#include "editor/KitBrowser.h"

#include "sound/ClassPatches.h"

namespace
{
BrowserRow::Texts kitTexts()
{
    BrowserRow::Texts t;
    t.label = "KIT";
    t.item = "kit";
    t.genreTooltip = "Pick a genre bank, or User for your own saved kits.";
    t.itemTooltip = "Pick a kit within the selected genre.";
    t.nothingSelected = "- select a kit -";
    t.prevTooltip = "Previous kit, wrapping across all genres.";
    t.nextTooltip = "Next kit, wrapping across all genres.";
    t.saveTooltip = "Save the current sound-source setup (every slot's mode/patch/mix) as a user kit.";
    t.deleteTooltip = "Delete the selected user kit.";
    t.saveTitle = "Save Kit";
    t.saveMessage = "Name your kit:";
    t.defaultName = "My Kit";
    t.deleteTitle = "Delete Kit";
    t.replaceTitle = "Replace Kit";
    return t;
}

constexpr int kKitLabelWidth = 40;
} // namespace

KitBrowser::KitBrowser (TolvoAudioProcessor& p)
    : BrowserRow (p, kitTexts(), kKitLabelWidth)
{
    // Called once the KitBrowser part exists, so any virtual calls setUp makes reach this class's
    // overrides.
    setUp();
}

bool KitBrowser::applyFactoryKit (TolvoAudioProcessor& processor, const FactoryKit& kit)
{
    using namespace Parameters;

    try
    {
        // Under the state lock, as every other kit writer: a host that saves meanwhile stores the
        // kit before or after, never half of each. The listeners are told once it is released.
        const juce::ScopedLock lock (processor.stateLock);

        for (int lane = 0; lane < kNumInst; ++lane)
        {
            auto& source = processor.engine.sources[(size_t) lane];
            const bool used = kit.used[(size_t) lane];

            // A lane the kit does not use gets its class default patch rather than keeping the
            // previous kit's.
            source.patch.assign (used ? kit.patches[(size_t) lane] : Synth::classDefault ((Inst) lane));

            for (auto& layer : source.extras)
            {
                // Each extra layer is switched off and its kind, gain, pan and tune reset; its
                // patch is left alone.
                layer.enabled = false;
                layer.kind = 0;
                layer.gain = 0.8f;
                layer.pan = 0.0f;
                layer.tune = 0.0f;
            }

            // Velocity sensitivity stays as the host parameter has it.
            auto settings = engineSettings (source);
            // Only when the lane has that host parameter does its current value replace the
            // engine's.
            if (const auto* velSenseValue = processor.laneParameters[(size_t) lane][velSense])
                settings[velSense] = velSenseValue->load();

            settings[mode] = (float) (used ? kit.sourceMode[(size_t) lane] : (int) Engine::modeSynth);
            settings[gain] = 0.0f;
            settings[pan] = 0.0f;
            settings[mute] = 0.0f;
            settings[solo] = 0.0f;
            settings[hybSynth] = 0.6f;
            settings[hybSample] = 0.75f;
            // Goes through the processor, so the host parameters and the engine change together.
            processor.setLaneParameters ((Inst) lane, settings);
        }
    }
    catch (const std::bad_alloc&)
    {
        // A kit holds no audio: only the host's parameter updates need memory, a little.
        processor.reportOutOfMemory (kit.name);
        // The lock was released while unwinding, and the listeners are not told.
        return false;
    }

    processor.notifyListeners();
    return true;
}

std::vector<juce::String> KitBrowser::factoryGenres() const
{
    return getFactoryKitCategories();
}

std::vector<juce::String> KitBrowser::factoryItems (const juce::String& genre) const
{
    return namesIn (processor.factoryKits, genre);
}

std::vector<juce::String> KitBrowser::userItems() const
{
    return processor.getUserPresetNames();
}

bool KitBrowser::applyFactoryItem (const juce::String& genre, const juce::String& name)
{
    if (const auto* kit = find (processor.factoryKits, genre, name))
    {
        // A genre or name with no factory kit applies nothing and still reports success.
        if (! applyFactoryKit (processor, *kit))
            return false;
        if (onFactoryKitApplied != nullptr)
            onFactoryKitApplied();
    }
    return true;
}

bool KitBrowser::applyUserItem (const juce::String& name)
{
    // Only running out of memory counts as a failure; any other outcome reports success.
    return UserContent::loadKit (processor, name) != UserContent::Outcome::outOfMemory;
}

UserContent::Target KitBrowser::userItemFile (const juce::String& name) const
{
    return UserContent::itemFile (processor.getUserPresetsDirectory(), name, UserContent::kPresetExtension);
}

bool KitBrowser::writeUserItem (const juce::String& name)
{
    // Unlike loading, only a completed save counts as success.
    return UserContent::saveKit (processor, name) == UserContent::Outcome::done;
}

void KitBrowser::deleteUserItem (const juce::String& name)
{
    UserContent::deleteKit (name);
}
