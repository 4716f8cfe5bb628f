// Loads the built TOLVO.vst3 bundle through JUCE's VST3 hosting and checks what a host sees.

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include "support/MessagePump.h"
#include "support/TolerantXErrors.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace
{
// The bundle's path comes from a build definition; every test reads the plug-in from there.
const juce::File bundle { TOLVO_VST3_BUNDLE };

// One per-lane parameter: the text appended to the lane's name, and its default as a normalised
// value and as the host's text for it.
struct LaneRow
{
    const char* nameSuffix;
    float defaultNormalised;
    const char* defaultText;
};

// Per-lane parameters in host order with their defaults as a host sees them.
const LaneRow kLaneRows[] {
    { " Mode", 0.5f, "Synth" },
    { " Gain", 24.0f / 36.0f, "0.0 dB" },
    { " Pan", 0.5f, "0.00" },
    { " Velocity Sense", 1.0f, "100%" },
    { " Mute", 0.0f, "Off" },
    { " Solo", 0.0f, "Off" },
    { " Hybrid Synth", 0.6f, "0.600" },
    { " Hybrid Sample", 0.75f, "0.750" },
};

// Twenty lanes in host order; with eight rows each they make 160 of the parameters.
const char* const kLaneNames[] {
    "Kick", "Snare", "Clap", "Rim / Sidestick", "Tom Low", "Tom Mid", "Tom High", "Closed Hat", "Open Hat", "Ride",
    "Crash", "Shaker", "Tambourine", "Cowbell", "Clave", "Conga", "Bongo", "Darbuka Doum", "Darbuka Tek",
    "Other / Unclassified",
};

// The GUI initialiser, the VST3 format and the scan's results are static, so the bundle is scanned
// once per suite and every test opens instances from the same description.
class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        format = std::make_unique<juce::VST3PluginFormat>();
        descriptions = std::make_unique<juce::OwnedArray<juce::PluginDescription>>();
        // A missing or unloadable bundle leaves descriptions empty instead of failing here; the
        // scan test reports it.
        format->findAllTypesForFile (*descriptions, bundle.getFullPathName());
    }

    // Freed in the reverse of their creation, the JUCE initialiser last.
    static void TearDownTestSuite()
    {
        descriptions.reset();
        format.reset();
        juce.reset();
    }

    // Null when the scan found nothing, so each test stops at its own ASSERT_NE; a non-empty error
    // fails the test, but any instance made is still returned.
    static std::unique_ptr<juce::AudioPluginInstance> open (double sampleRate = 48000.0, int blockSize = 512)
    {
        if (descriptions->isEmpty())
            return {};

        juce::String error;
        auto instance = format->createInstanceFromDescription (*descriptions->getFirst(), sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    // A linear search by full name, up to 1024 characters; the first match wins and null means no
    // parameter has that name.
    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (1024) == name)
                return p;

        return nullptr;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::unique_ptr<juce::VST3PluginFormat> format;
    static inline std::unique_ptr<juce::OwnedArray<juce::PluginDescription>> descriptions;
};
} // namespace

TEST_F (Vst3Host, ScanFindsOneInstrumentClass)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    ASSERT_EQ (descriptions->size(), 1);

    const auto& d = *descriptions->getFirst();
    EXPECT_EQ (d.name, "TOLVO");
    EXPECT_EQ (d.descriptiveName, "TOLVO");
    EXPECT_EQ (d.manufacturerName, "Quenby");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.category, "Instrument|Synth|Drum");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

// The factory publishes the audio component and the edit controller; both class IDs end in the
// manufacturer code and the plug-in code.
TEST_F (Vst3Host, FactoryClassIdsEndInTheFourCharacterCodes)
{
    // Only the x86_64 Linux binary inside the bundle is loaded, so this test runs only on that
    // platform.
    const auto library = bundle.getChildFile ("Contents/x86_64-linux/TOLVO.so");
    // Loaded directly, apart from JUCE's hosting, to read the raw factory; RTLD_NOW resolves every
    // symbol at load and RTLD_LOCAL keeps them out of the global namespace.
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Quenby");

    std::multiset<std::string> categories;

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo classInfo;
        ASSERT_EQ (factory->getClassInfo (i, &classInfo), Steinberg::kResultOk);
        categories.insert (classInfo.category);
        EXPECT_STREQ (classInfo.name, "TOLVO");
        // The class ID is 16 bytes; its last eight must read as these eight characters.
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (classInfo.cid) + 8, 8), "QNBuTlvO");
    }

    // A multiset, so exactly one class of each category is required and a duplicate would fail.
    EXPECT_EQ (categories, (std::multiset<std::string> { "Audio Module Class", "Component Controller Class" }));
    // The factory is released before the library is closed, since its code lives in that library.
    factory->release();
    dlclose (handle);
}

TEST_F (Vst3Host, BusesMidiAndTail)
{
    auto instance = open();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "TOLVO");
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    auto layoutWith = [] (const juce::AudioChannelSet& set) {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };
    // Stereo and mono output are accepted; a 5.1 layout is refused.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));

    instance->prepareToPlay (48000.0, 512);
    // A tail of 4 seconds, allowed one sample at 48 kHz either way.
    EXPECT_NEAR (instance->getTailLengthSeconds(), 4.0, 1.0 / 48000.0);

    // A block with a note in it runs and gives finite output.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Note 36 on MIDI channel 10, at sample 17 of the block.
    midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 17);
    instance->processBlock (buffer, midi);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    instance->releaseResources();
}

TEST_F (Vst3Host, ParametersNamesDefaultsAndTexts)
{
    auto instance = open();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    // 2 global parameters plus 20 lanes of 8 rows make 162.
    ASSERT_EQ (params.size(), 163); // 162 of the plug-in and the wrapper's bypass, last

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, params[162]);

    auto expectParameter = [&] (int index, const juce::String& name, float normalised, const juce::String& text) {
        SCOPED_TRACE (name);
        auto* p = params[index];
        EXPECT_EQ (p->getName (1024), name);
        EXPECT_NEAR (p->getDefaultValue(), normalised, 1.0e-6f);
        EXPECT_NEAR (p->getValue(), normalised, 1.0e-6f);
        EXPECT_EQ (p->getCurrentValueAsText(), text);
        EXPECT_TRUE (p->isAutomatable());
    };

    expectParameter (0, "Master Gain", 24.0f / 36.0f, "0.0 dB");
    expectParameter (1, "Sync To Host", 0.0f, "Off");

    // Index 2 + 8 x lane + k: Snare (lane 1) Gain (k 1) is parameter 11.
    for (int lane = 0; lane < 20; ++lane)
        for (int k = 0; k < 8; ++k)
            expectParameter (2 + 8 * lane + k, juce::String::fromUTF8 (kLaneNames[lane]) + kLaneRows[k].nameSuffix,
                             kLaneRows[k].defaultNormalised, kLaneRows[k].defaultText);

    // Texts of values other than the defaults, through the host's text call.
    struct Case
    {
        const char* name;
        float normalised;
        const char* text;
    };
    // Gain maps 0 to 1 onto -24 to +12 dB, a 36 dB span, so 30 / 36 is -24 + 30 = +6 dB. Velocity
    // sense shows a rounded percent: 0.456 gives 46, 0.125 gives 13. Mode 0, 0.5 and 1 read
    // Sample, Synth and Hybrid.
    const Case cases[] {
        { "Master Gain", 1.0f, "+12.0 dB" },   { "Master Gain", 0.0f, "-24.0 dB" },
        { "Kick Gain", 30.0f / 36.0f, "+6.0 dB" }, { "Snare Velocity Sense", 0.456f, "46%" },
        { "Snare Velocity Sense", 0.125f, "13%" }, { "Clap Mode", 0.0f, "Sample" },
        { "Clap Mode", 1.0f, "Hybrid" },       { "Ride Mute", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        auto* p = parameterNamed (*instance, juce::String::fromUTF8 (c.name));
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_EQ (p->getText (c.normalised, 1024), c.text) << c.name;
    }
}

TEST_F (Vst3Host, StateFromOneInstanceRestoresIntoAnother)
{
    auto first = open();
    ASSERT_NE (first, nullptr);

    // One change of each kind, a gain, toggles, a mode, a pan and a hybrid level, spread over
    // different lanes.
    const std::pair<const char*, float> changes[] {
        { "Master Gain", 0.25f }, { "Sync To Host", 1.0f }, { "Conga Mode", 0.0f },
        { "Darbuka Tek Mute", 1.0f }, { "Tom Low Pan", 0.2f }, { "Other / Unclassified Hybrid Sample", 0.1f },
    };

    for (const auto& [name, value] : changes)
    {
        auto* p = parameterNamed (*first, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (value);
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = open();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());

    // Only the 162 plug-in parameters are compared; the wrapper's bypass at index 162 is left out.
    for (int i = 0; i < 162; ++i)
        EXPECT_NEAR (b[i]->getValue(), a[i]->getValue(), 1.0e-6f) << a[i]->getName (1024);

    // Checked by name as well, so a restore that moved values to other indices would show here
    // too.
    EXPECT_NEAR (parameterNamed (*second, "Conga Mode")->getValue(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (parameterNamed (*second, "Darbuka Tek Mute")->getValue(), 1.0f, 1.0e-6f);
}

// Hosts ask for the editor; the plug-in must give one.
TEST_F (Vst3Host, OpensAnEditor)
{
    auto instance = open();
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_GT (editor->getHeight(), 0);
}

// The host keeps a VST3 plug-in's state as its component's block, base64 inside its own XML.
juce::MemoryBlock hostStateFromComponentBlock (const juce::MemoryBlock& component)
{
    // The component block becomes base64 text under an IComponent child of a VST3PluginState
    // element, then is packed with copyXmlToBinary as a host's saved state.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The reverse of hostStateFromComponentBlock: unpacks the host's XML, decodes the IComponent text
// and parses the plug-in's own XML; null when any layer is missing or does not decode.
std::unique_ptr<juce::XmlElement> componentDocument (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock block;
    if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// The saved project of the full state fixture, as the host keeps it. The fixture solos a hat lane in
// Sample mode without samples: the solo is lifted so the lanes sound.
juce::MemoryBlock fullProjectState()
{
    const auto fixture = juce::parseXML (juce::File (TOLVO_FIXTURES_DIR).getChildFile ("state/full.xml"));
    EXPECT_NE (fixture, nullptr);
    if (fixture == nullptr)
        return {};

    // Every Slot under TolvoEngine gets solo 0.
    for (auto* slot : fixture->getChildByName ("TolvoEngine")->getChildWithTagNameIterator ("Slot"))
        slot->setAttribute ("solo", 0);

    juce::MemoryBlock project;
    juce::AudioProcessor::copyXmlToBinary (*fixture, project);
    // The edited fixture is packed as the plug-in's own block, then wrapped as a host would keep
    // it.
    return hostStateFromComponentBlock (project);
}

// A saved project reopened in two instances: both hold the same state and play the same bits.
TEST_F (Vst3Host, FullStateRestoresIntoTwoInstancesThatRenderAlike)
{
    auto first = open();
    ASSERT_NE (first, nullptr);
    const auto projectState = fullProjectState();
    first->setStateInformation (projectState.getData(), (int) projectState.getSize());
    // The fixture sets the snare lane to -3.5 dB: (24 - 3.5) / 36 on the 36 dB span.
    EXPECT_NEAR (parameterNamed (*first, "Snare Gain")->getValue(), (24.0f - 3.5f) / 36.0f, 1.0e-6f);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    auto second = open();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    second->getStateInformation (savedAgain);
    // Compared as XML documents, not bytes; isEquivalentTo with false also requires attributes in
    // the same order.
    const auto a = componentDocument (saved);
    const auto b = componentDocument (savedAgain);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_TRUE (a->isEquivalentTo (b.get(), false));
    ASSERT_NE (a->getChildByName ("Hits"), nullptr);
    // The fixture's Hits element holds four entries, and they survive the round trip.
    EXPECT_EQ (a->getChildByName ("Hits")->getNumChildElements(), 4);
    // Renders 40 blocks of 512 frames, appending both channels per block. Every eighth block (0,
    // 8, 16, 24, 32) plays five notes at sample note x 5 mod 512: 35 at 175, 38 at 190, 42 at 210,
    // 49 at 245, 100 at 500.
    auto render = [] (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (48000.0, 512);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);

        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            if (block % 8 == 0)
                for (int note : { 35, 38, 42, 49, 100 })
                    midi.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 110), (note * 5) % 512);

            // Cleared every block, so the output holds only what processBlock writes.
            buffer.clear();
            instance.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
        }

        instance.releaseResources();
        return out;
    };

    const auto one = render (*first);
    const auto two = render (*second);
    // Every sample must match exactly, with no tolerance.
    EXPECT_EQ (one, two);
    // Some sample must pass 1e-4, so two silent renders cannot pass as equal.
    EXPECT_TRUE (std::any_of (one.begin(), one.end(), [] (float x) { return std::abs (x) > 1.0e-4f; }));
}

//==============================================================================================
// Playback as a host hears it. Each render uses a fresh instance, so voice seeds match between runs.
namespace
{
// One block with each (note, sample) pair as a note-on at velocity 100 on MIDI channel 1; the
// caller prepares the instance first.
juce::AudioBuffer<float> renderNoteBlock (const std::unique_ptr<juce::AudioPluginInstance>& instance,
                                          std::initializer_list<std::pair<int, int>> notesAtSamples, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& [note, sample] : notesAtSamples)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), sample);
    instance->processBlock (buffer, midi);
    return buffer;
}

// True only when every channel is exactly zero from sample from to the end.
bool isSilent (const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < b.getNumSamples(); ++i)
            if (b.getSample (ch, i) != 0.0f)
                return false;
    return true;
}
} // namespace

TEST_F (Vst3Host, NoteOnSoundsFromItsOwnSample)
{
    auto reference = open();
    ASSERT_NE (reference, nullptr);
    reference->prepareToPlay (48000.0, 512);
    // Note 38 at sample 0 is the reference each shifted render is compared against.
    const auto atZero = renderNoteBlock (reference, { { 38, 0 } });
    ASSERT_FALSE (isSilent (atZero));

    // For a note at sample k, the block must be zero before k and, from k on, equal the reference
    // moved right by k samples, bit for bit.
    for (int k : { 1, 100, 333 })
    {
        SCOPED_TRACE (k);
        auto instance = open();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        const auto shifted = renderNoteBlock (instance, { { 38, k } });

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < k; ++i)
                ASSERT_EQ (shifted.getSample (ch, i), 0.0f) << "before the note, at " << i;
            for (int i = k; i < 512; ++i)
                ASSERT_EQ (shifted.getSample (ch, i), atZero.getSample (ch, i - k)) << "at " << i;
        }
    }
}

TEST_F (Vst3Host, MuteAndSoloThroughHostParameters)
{
    // Each call opens and prepares a fresh instance, applies the settings, then renders one note
    // at sample 0.
    const auto renderWith = [this] (std::initializer_list<std::pair<const char*, float>> settings, int note) {
        auto instance = open();
        EXPECT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        for (const auto& [name, value] : settings)
        {
            auto* p = parameterNamed (*instance, name);
            EXPECT_NE (p, nullptr) << name;
            p->setValueNotifyingHost (value);
        }
        return renderNoteBlock (instance, { { note, 0 } });
    };

    EXPECT_FALSE (isSilent (renderWith ({}, 36)));
    // Kick mute silences note 36; a snare solo silences it too while note 38 still sounds; muting
    // the soloed lane silences it as well.
    EXPECT_TRUE (isSilent (renderWith ({ { "Kick Mute", 1.0f } }, 36)));
    EXPECT_TRUE (isSilent (renderWith ({ { "Snare Solo", 1.0f } }, 36)));
    EXPECT_FALSE (isSilent (renderWith ({ { "Snare Solo", 1.0f } }, 38)));
    EXPECT_TRUE (isSilent (renderWith ({ { "Snare Solo", 1.0f }, { "Snare Mute", 1.0f } }, 38)));
}

TEST_F (Vst3Host, MasterGainScalesTheOutput)
{
    auto plain = open();
    ASSERT_NE (plain, nullptr);
    plain->prepareToPlay (48000.0, 512);
    const auto reference = renderNoteBlock (plain, { { 38, 0 } });

    auto louder = open();
    ASSERT_NE (louder, nullptr);
    louder->prepareToPlay (48000.0, 512);
    // +6 dB is (6 + 24) / 36 on the -24 to +12 span.
    parameterNamed (*louder, "Master Gain")->setValueNotifyingHost ((6.0f + 24.0f) / 36.0f);   // +6 dB
    const auto boosted = renderNoteBlock (louder, { { 38, 0 } });

    int compared = 0;
    for (int i = 0; i < 512; ++i)
        if (std::abs (reference.getSample (0, i)) > 1.0e-3f)
        {
            // +6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995; samples at or below 1e-3 are
            // skipped so near-zero values do not distort the ratio.
            EXPECT_NEAR (boosted.getSample (0, i) / reference.getSample (0, i), std::pow (10.0, 0.3), 1.0e-4) << i;
            ++compared;
        }
    // At least 100 of the 512 samples must have been compared.
    EXPECT_GT (compared, 100);
}

//==============================================================================================
// The window as a host shows it: opened on the desktop (the plug-in's view is attached to a real
// X window) and closed again, fifty times, while the audio thread plays the saved loop in time with
// a running transport.

namespace
{
// A transport that always plays at 120 bpm from the sample count; 120 bpm is two beats a second,
// so 96000 samples is 2 s and ppq 4.
struct RunningTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (samples.load());
        info.setPpqPosition ((double) samples.load() / 48000.0 * 2.0);
        return info;
    }

    // Atomic because the audio thread advances it.
    std::atomic<juce::int64> samples { 0 };
};

// Reads the VmRSS line of /proc/self/status, which Linux gives in kilobytes; only the leading
// number is parsed.
long residentKilobytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmRSS:", false, false).trim().getLargeIntValue();
}
} // namespace

TEST_F (Vst3Host, EditorOpensAndClosesFiftyTimesWhileTheLoopPlays)
{
    // Block size 256, the size of the audio thread's buffer below.
    auto instance = open (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    const auto projectState = fullProjectState();
    instance->setStateInformation (projectState.getData(), (int) projectState.getSize());
    // Sync on, so the state's loop follows the running transport.
    parameterNamed (*instance, "Sync To Host")->setValueNotifyingHost (1.0f);

    RunningTransport transport;
    // Set before prepareToPlay; the instance holds this local's address until it is cleared below.
    instance->setPlayHead (&transport);
    instance->prepareToPlay (48000.0, 256);

    // Shared with the audio thread: stop ends its loop, finite and sounded report what it
    // produced.
    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<bool> sounded { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int block = 0; ! stop; ++block)
        {
            buffer.clear();
            // The preview follows the transport; notes from the host's track play beside it.
            juce::MidiBuffer midi;
            // A note-on every 16th block: 35 when the block is a multiple of 32, else 38.
            if (block % 16 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (10, block % 32 == 0 ? 35 : 38, (juce::uint8) 100), 17);
            instance->processBlock (buffer, midi);
            // Advanced after each block, so the next getPosition reports the start of the next
            // block.
            transport.samples += 256;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                {
                    const float x = buffer.getSample (c, i);
                    if (! std::isfinite (x))
                        finite = false;
                    else if (std::abs (x) > 1.0e-4f)
                        sounded = true;
                }
            // A 256-frame block is about 5.3 ms at 48 kHz; the thread sleeps 2 ms between blocks.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    long firstRss = 0;
    for (int round = 0; round < 50; ++round)
    {
        // A new editor each round, destroyed before the next, so fifty editors are made and freed
        // while audio runs.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TolerantXErrors::install();
        // Flags 0: the editor gets a top-level native window of its own.
        editor->addToDesktop (0);
        editor->setVisible (true);
        MessagePump::runFor (30);
        editor->removeFromDesktop();
        editor.reset();
        MessagePump::runFor (5);
        // The baseline is taken after the fifth round, so memory taken by the first openings is
        // not counted against the remaining 45.
        if (round == 4)
            firstRss = residentKilobytes();
    }

    // The audio thread is stopped and joined before the play head is cleared, so no block runs
    // after the transport is detached.
    stop = true;
    audio.join();
    instance->setPlayHead (nullptr);

    // Read after the join, so these hold the whole run's result.
    EXPECT_TRUE (finite);
    EXPECT_TRUE (sounded);
    // Each window holds images of tens of megabytes: editors that were never freed would show here.
    EXPECT_LT (residentKilobytes() - firstRss, 60 * 1024);
}
