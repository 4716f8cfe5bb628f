/*
 * Checks the processor's fixed identity and its defaults. It covers the name, the tail length and
 * the MIDI flags, a single program, and one output bus that takes mono or stereo and nothing
 * wider. It also covers the starting loop, preview and export state, the default note map and how
 * it looks up a note, the parameter state carried between two instances, and destruction stopping
 * the analysis worker. Each test builds its own processor, so nothing carries over from one test
 * to the next.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Builds a layout with one output bus and no input bus, so checkBusesLayoutSupported is judged
// only on the channel set passed in.
juce::AudioProcessor::BusesLayout outputLayout (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (set);
    return layout;
}
} // namespace

TEST (ProcessorCore, IdentityProgramsAndBuses)
{
    TolvoAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "TOLVO");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // With a single program, an out-of-range index leaves the current program at 0, and a name
    // asked for past the count (3) is as empty as the name of program 0.
    processor.setCurrentProgram (5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (3), "");

    // getBusCount (true) counts input buses: there are none. The one output bus is stereo unless a
    // host changes the layout.
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);

    // Mono and stereo are accepted; 5.1 and quadraphonic are refused, so nothing wider than two
    // channels is offered.
    EXPECT_TRUE (processor.checkBusesLayoutSupported (outputLayout (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (outputLayout (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (outputLayout (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (outputLayout (juce::AudioChannelSet::quadraphonic())));
}

TEST (ProcessorCore, InitialLoopStateAndPlayback)
{
    TolvoAudioProcessor processor;

    for (bool visible : processor.laneVisible)
        EXPECT_TRUE (visible);

    // The preview pointers start null, so the audio side has nothing to play until something is
    // published. Construction starts no analysis thread, as joinable() shows further down.
    EXPECT_EQ (processor.previewHits.load(), nullptr);
    EXPECT_EQ (processor.previewAudio.load(), nullptr);
    EXPECT_EQ (processor.previewMode.load(), 1);
    EXPECT_FALSE (processor.playing.load());
    EXPECT_DOUBLE_EQ (processor.viewZoom, 1.0);
    EXPECT_EQ (processor.nextHitId, 1);
    EXPECT_EQ (processor.exportOptions.division, 0);
    EXPECT_EQ (processor.exportOptions.ppq, 960);
    EXPECT_FLOAT_EQ (processor.exportOptions.swingAmount, 0.15f);
    EXPECT_FALSE (processor.analysisThread.joinable());

    EXPECT_TRUE (processor.analysisResult.hits.empty());
    EXPECT_DOUBLE_EQ (processor.analysisResult.bpm, 120.0);
    EXPECT_DOUBLE_EQ (processor.analysisResult.loopBeats, 4.0);
    EXPECT_FLOAT_EQ (processor.analysisSettings.sensitivity, 0.6f);
    EXPECT_TRUE (processor.analysisSettings.separate);
    EXPECT_DOUBLE_EQ (processor.analysisInput.sampleRate, 44100.0);
    EXPECT_EQ (processor.classifier, nullptr);
    // The size is compared with getGroovePresets(), and the list is also required to be non-empty
    // so that the comparison cannot pass on two empty lists.
    EXPECT_EQ (processor.factoryGrooves.size(), getGroovePresets().size());
    EXPECT_FALSE (processor.factoryGrooves.empty());
}

TEST (ProcessorCore, NoteMapDefaultsAndLookup)
{
    TolvoAudioProcessor processor;
    // One expected note per lane, in lane index order; the loop below reads it by lane number.
    const int expected[] { 36, 38, 39, 37, 41, 45, 48, 42, 46, 51, 49, 82, 54, 56, 75, 63, 60, 88, 89, 27 };

    for (int lane = 0; lane < kNumInst; ++lane)
        EXPECT_EQ (processor.noteMap[lane].load(), expected[lane]) << kTable[(size_t) lane].key;

    EXPECT_EQ (processor.noteMap.laneForNote (36), kick);
    EXPECT_EQ (processor.noteMap.laneForNote (27), other);
    // No lane is mapped to note 35, so the lookup gives noInst instead of a lane.
    EXPECT_EQ (processor.noteMap.laneForNote (35), noInst);

    // Two lanes on one note: the lower lane plays.
    processor.noteMap[hatO] = 38;
    EXPECT_EQ (processor.noteMap.laneForNote (38), snare);
}

// The state block holds the parameter values; a second processor restores them.
TEST (ProcessorCore, ParameterStateRestoresIntoAnotherProcessor)
{
    TolvoAudioProcessor source;
    // setValueNotifyingHost takes normalised 0..1 values, and the comparison below is also made on
    // normalised values from getValue().
    source.apvts.getParameter ("masterGainDb")->setValueNotifyingHost (0.25f);
    source.apvts.getParameter ("conga.mode")->setValueNotifyingHost (0.0f);
    source.apvts.getParameter ("tek.mute")->setValueNotifyingHost (1.0f);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    TolvoAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());

    const auto& a = source.getParameters();
    const auto& b = restored.getParameters();
    // The parameters are paired by index, which relies on both processors creating their
    // parameters in the same order.
    ASSERT_EQ (a.size(), b.size());

    for (int i = 0; i < a.size(); ++i)
        EXPECT_FLOAT_EQ (b[i]->getValue(), a[i]->getValue()) << b[i]->getName (100);

    // Garbage leaves everything as it was.
    const char junk[] = "not a state";
    // sizeof counts the terminating zero byte too. tek.mute stays at its restored 1, so the
    // garbage neither resets nor changes any parameter.
    restored.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_FLOAT_EQ (restored.apvts.getParameter ("tek.mute")->getValue(), 1.0f);
}

// A worker that only stops when asked: destruction must ask it and wait for it.
TEST (ProcessorCore, DestructionCancelsAndJoinsTheWorker)
{
    std::atomic<bool> finished { false };
    auto processor = std::make_unique<TolvoAudioProcessor>();
    auto* p = processor.get();
    // The worker exits only once cancelAnalysis is set, checking it every millisecond; it holds a
    // raw pointer to the processor.
    p->analysisThread = std::thread ([p, &finished] {
        while (! p->cancelAnalysis.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        finished = true;
    });

    // finished is true right after reset() only if the destructor set cancelAnalysis and joined
    // the thread before returning. A joinable std::thread that is destroyed calls std::terminate,
    // and the worker would also be left reading a freed processor.
    processor.reset();
    EXPECT_TRUE (finished.load());
}
