/*
 * Covers saving and restoring the processor state block: a full round trip into a fresh processor,
 * the empty loop and the block's byte layout, blocks that are refused, and the reader's clamping
 * and defaulting rules one element at a time. Further tests cover lanes absent from a document,
 * the analysed level of a reopened loop, how a restore that carries hits treats a running or
 * finished analysis, which source files get opened, and the threads on which state calls run and
 * listeners are told. Blocks are built and fed through the StateTest helpers. Most tests use a
 * fresh processor so that no state leaks between cases.
 */
#include "LoopFixtures.h"
#include "StateTestSupport.h"
#include "../core/TestAudioFiles.h"

#include "analysis/Dsp.h"
#include "analysis/KnnClassifier.h"
#include "plugin/StateXml.h"
#include "sound/ClassPatches.h"
#include "sound/SampleBank.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>
#include <thread>

using namespace StateTest;

namespace
{
// Writes a stereo 24-bit WAV of a generated signal. EXPECT_TRUE is used because gtest's ASSERT
// macros only work in functions returning void.
juce::File writeLoop (const TestAudio::ScratchDir& dir, const juce::String& name, double rate, int frames)
{
    const auto file = dir.file (name);
    juce::WavAudioFormat wav;
    EXPECT_TRUE (TestAudio::writeWithFormat (wav, file, TestAudio::makeSignal (2, frames), rate, 24));
    return file;
}

// Renders `blocks` blocks of 512 stereo samples, with a note-on of every lane's note in the first.
std::vector<float> render (TolvoAudioProcessor& p, int blocks)
{
    // Each call prepares again at 48 kHz with 512-sample blocks, so two processors rendered this
    // way start from the same playback setup.
    p.prepareToPlay (48000.0, 512);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);

    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        // Only the first block carries notes: each lane's note goes out on channel 10 at sample
        // offset lane * 7 (lane 3 at sample 21). jlimit keeps a stored out-of-range note such as
        // -1 or 300 a valid MIDI note number.
        if (b == 0)
            for (int lane = 0; lane < kNumInst; ++lane)
                midi.addEvent (juce::MidiMessage::noteOn (10, juce::jlimit (0, 127, p.noteMap[lane].load()), (juce::uint8) 100), lane * 7);

        // Each block starts from silence, so the output holds only what this block rendered.
        buffer.clear();
        p.processBlock (buffer, midi);

        // Output is laid out block after block, each block as 512 left samples then 512 right, so
        // two renders can be compared with a single vector equality.
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
    }

    return out;
}

// The restored loop audio is `raw` as an analysis keeps it: sample for sample in proportion, with
// its peak at 0.9.
void expectAnalysedLevel (const std::vector<float>& restored, const std::vector<float>& raw)
{
    ASSERT_EQ (restored.size(), raw.size());
    // The peaks are measured over every sample. The ASSERT_GT stops a silent reference from
    // dividing by zero below.
    float peak = 0.0f, restoredPeak = 0.0f;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        peak = std::max (peak, std::abs (raw[i]));
        restoredPeak = std::max (restoredPeak, std::abs (restored[i]));
    }
    ASSERT_GT (peak, 0.0f);
    EXPECT_NEAR (restoredPeak, 0.9f, 1.0e-6f);
    // Every 97th sample is compared with the expected ratio: a raw peak of 0.45 gives a gain of 2,
    // so a raw sample of 0.1 must come back as 0.2.
    for (size_t i = 0; i < raw.size(); i += 97)
        EXPECT_NEAR (restored[i], raw[i] * 0.9f / peak, 1.0e-6f) << i;
}

juce::String stateText (const juce::String& children)
{
    return "<TolvoState>" + children + "</TolvoState>";
}

// A worker that runs until cancelled, standing in for a long analysis.
void startEndlessAnalysis (TolvoAudioProcessor& p)
{
    // analysing is set before the thread starts, so a restore that follows at once already sees an
    // analysis under way. The thread clears it only after cancellation. It captures p by
    // reference, so it must be joined before p is destroyed.
    p.analysing = true;
    p.analysisThread = std::thread ([&p]
    {
        while (! p.cancelAnalysis.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        p.analysing = false;
    });
}
} // namespace

//==============================================================================
TEST (ProcessorState, EverythingSavedComesBackInAFreshProcessor)
{
    TestAudio::ScratchDir dir;
    // 24000 frames at 48 kHz make half a second of loop.
    const auto loop = writeLoop (dir, "loop.wav", 48000.0, 24000);

    TolvoAudioProcessor a;
    makeEverythingNonDefault (a);
    a.sourceFile = loop;
    const auto block = saveState (a);

    TolvoAudioProcessor b;
    CountingListener listener (b);
    // The view is set away from its defaults so the checks below can show that a restore resets
    // it.
    b.viewZoom = 7.0;
    b.viewStart = 1.5;
    restore (b, block);

    // The document written by the restored processor is the one that was read.
    const auto first = saveStateXml (a);
    // isEquivalentTo with false compares attribute order as well, so the restored processor must
    // write its document in exactly the same form; the first 400 characters of each are printed on
    // failure.
    const auto second = saveStateXml (b);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (first->isEquivalentTo (second.get(), false))
        << first->toString().substring (0, 400) << "\n" << second->toString().substring (0, 400);

    // One restore gives exactly one notification.
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (b.viewZoom, 1.0);
    EXPECT_EQ (b.viewStart, 0.0);

    EXPECT_FLOAT_EQ (paramValue (b, "masterGainDb"), -6.5f);
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiScale"), 125);
    EXPECT_FLOAT_EQ (paramValue (b, "snare.mode"), 2.0f);
    EXPECT_FLOAT_EQ (paramValue (b, "snare.gain"), -3.5f);
    EXPECT_FLOAT_EQ (paramValue (b, "snare.mute"), 1.0f);
    EXPECT_FLOAT_EQ (paramValue (b, "hatC.solo"), 1.0f);
    EXPECT_EQ (b.engine.sources[snare].patch.get (Synth::Param::tonPitch), 321.5f);
    EXPECT_EQ (b.engine.sources[snare].extras[1].tune.load(), 7.0f);
    EXPECT_EQ (b.engine.sources[snare].extras[1].patch.get (Synth::Param::nzDecay), 123.25f);
    EXPECT_EQ (b.noteMap[kick].load(), 35);
    EXPECT_EQ (b.exportOptions.division, 16);
    EXPECT_TRUE (b.autoQuantize);
    EXPECT_FALSE (b.laneVisible[tomM]);

    ASSERT_EQ (b.analysisResult.hits.size(), 4u);
    EXPECT_EQ (b.analysisResult.hits[1].time, 0.321);
    EXPECT_EQ (b.analysisResult.hits[1].suggestion, clap);
    EXPECT_EQ (b.analysisResult.hits[2].inst, other);
    EXPECT_TRUE (b.analysisResult.hits[3].user);
    // Adjacent restored hits carry ids that differ by one.
    EXPECT_EQ (b.analysisResult.hits[0].id + 1, b.analysisResult.hits[1].id);
    EXPECT_EQ (b.analysisResult.bpm, 93.5);
    EXPECT_EQ (b.analysisResult.duration, 5.13);

    // The source file came back as audio, resampled to 44.1 kHz at the analysed level, without a new analysis.
    EXPECT_EQ (b.sourceFile, loop);
    // The loop is decoded again here and mixed to mono, then resampled from 48 kHz to 44.1 kHz, as
    // the reference for monoAudio; analysisInput keeps the file's own 24000 frames and rate.
    const auto decoded = Engine::loadSampleFile (loop);
    ASSERT_NE (decoded, nullptr);
    const auto mono = Dsp::toMono (decoded->buffer);
    expectAnalysedLevel (b.analysisResult.monoAudio, Dsp::resample (mono.data(), (int) mono.size(), 48000.0, 44100.0));
    EXPECT_EQ (b.analysisInput.mix.getNumSamples(), 24000);
    EXPECT_EQ (b.analysisInput.sampleRate, 48000.0);

    // Two processors restored from the same block play the same bits.
    TolvoAudioProcessor c;
    restore (c, block);
    // playing is set on both processors so processBlock produces sound; 20 blocks give 10240
    // samples per channel that must match bit for bit.
    b.playing = true;
    c.playing = true;
    EXPECT_EQ (render (b, 20), render (c, 20));
}

TEST (ProcessorState, FreshInstanceSavesAnEmptyLoop)
{
    TolvoAudioProcessor p;
    const auto xml = saveStateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TolvoState");

    const auto* hits = xml->getChildByName ("Hits");
    ASSERT_NE (hits, nullptr);
    // Numbers are written with one decimal place, so 120 reads back as "120.0".
    EXPECT_EQ (hits->getStringAttribute ("bpm"), "120.0");
    EXPECT_EQ (hits->getStringAttribute ("loopBeats"), "4.0");
    EXPECT_EQ (hits->getStringAttribute ("duration"), "0.0");
    EXPECT_EQ (hits->getStringAttribute ("sourceFile"), "");
    EXPECT_EQ (hits->getNumChildElements(), 0);

    // Block layout: magic, little-endian length of the text, the single-line text, a zero byte.
    const auto block = saveState (p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length is rebuilt from single bytes so the check holds on any byte order. A 300-byte
    // text gives bytes 4..7 of 0x2C, 0x01, 0, 0 and a block of 309 bytes, which is 4 magic bytes,
    // 4 length bytes, the text and one zero byte.
    const auto length = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_FALSE (juce::String::fromUTF8 ((const char*) bytes + 8, (int) length).containsChar ('\n'));

    TolvoAudioProcessor q;
    // A non-zero duration set before the restore shows that the saved 0.0 overwrites it rather
    // than being skipped.
    q.analysisResult.duration = 3.0;
    restore (q, block);
    EXPECT_TRUE (q.analysisResult.hits.empty());
    EXPECT_EQ (q.analysisResult.duration, 0.0);
}

TEST (ProcessorState, RefusedBlocksChangeNothingAndTellNobody)
{
    TolvoAudioProcessor p;
    makeEverythingNonDefault (p);
    p.viewZoom = 3.0;
    const auto before = saveState (p);

    // Overwrites bytes 4..7 with the int as the machine lays it out. The block is taken by value,
    // so good itself is left unchanged.
    auto withLength = [] (juce::MemoryBlock block, int length)
    {
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    };
    auto bytes = [] (const char* text, size_t n) { return juce::MemoryBlock (text, n); };

    const auto good = blockFromText (stateText ("<Hits bpm=\"100\"/>"));
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // "eight bytes" ends right after the length field. "malformed text" holds an element that is
    // never closed, and "plain text" is framed correctly but is not XML.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> refused {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", bytes ("VC2!\x04\0\0\0", 8) },
        { "other magic", wrongMagic },
        { "length 0", withLength (good, 0) },
        { "negative length", withLength (good, -5) },
        { "malformed text", bytes ("VC2!\x0a\0\0\0<TolvoStat\0", 19) },
        { "plain text", bytes ("VC2!\x05\0\0\0hello\0", 14) },
    };

    for (const auto& [what, block] : refused)
    {
        // A fresh listener for each case counts only that case's restore. The saved state must
        // match the earlier one byte for byte, and viewZoom must keep its 3.0, because a refused
        // block does not reset the view.
        CountingListener listener (p);
        restore (p, block);
        EXPECT_EQ (listener.calls, 0) << what;
        EXPECT_EQ (saveState (p), before) << what;
        EXPECT_EQ (p.viewZoom, 3.0) << what;
    }
}

TEST (ProcessorState, DocumentWithoutHitsKeepsTheLoopButResetsTheView)
{
    TolvoAudioProcessor p;
    makeEverythingNonDefault (p);
    p.viewZoom = 4.0;
    p.viewStart = 2.0;
    CountingListener listener (p);

    // The document holds only a Quantize element, so the loop's hits and bpm from
    // makeEverythingNonDefault must stay.
    restore (p, blockFromText (stateText ("<Quantize division=\"8\"/>")));

    EXPECT_EQ (p.analysisResult.hits.size(), 4u);
    EXPECT_EQ (p.analysisResult.bpm, 93.5);
    EXPECT_EQ (p.exportOptions.division, 8);
    EXPECT_EQ (p.exportOptions.strength, 0.75f); // absent attributes keep their values
    // Even without a Hits element the view goes back to zoom 1 at start 0, and the listeners are
    // told once.
    EXPECT_EQ (p.viewZoom, 1.0);
    EXPECT_EQ (p.viewStart, 0.0);
    EXPECT_EQ (listener.calls, 1);
}

//==============================================================================
// The reader's rules, one document each, checked on a fresh processor.
TEST (ProcessorState, ReaderRules)
{
    struct Rule
    {
        const char* what;
        juce::String children;
        std::function<void (TolvoAudioProcessor&)> check;
    };

    // Wraps a single Slot with the given attributes and children in a TolvoEngine element.
    const auto slot = [] (const juce::String& attributes, const juce::String& children = {})
    {
        return "<TolvoEngine><Slot " + attributes + ">" + children + "</Slot></TolvoEngine>";
    };
    const auto hits = [] (const juce::String& attributes, const juce::String& children = {})
    {
        return "<Hits " + attributes + ">" + children + "</Hits>";
    };
    // kickPatch reads one row of the kick lane's live patch; kickDefault reads the same row of the
    // kick class default, for comparison.
    const auto kickPatch = [] (TolvoAudioProcessor& p, int row) { return p.engine.sources[kick].patch.get (row); };
    const auto kickDefault = [] (int row) { return Synth::classDefault (kick)[row]; };

    const std::vector<Rule> rules {
        { "integer rows round half away from zero", slot ("key=\"kick\"", "<Patch mt.oscs=\"4.5\"/>"),
          [&] (auto& p) { EXPECT_EQ (kickPatch (p, Synth::Param::mtOscs), 5.0f); } },
        { "below the minimum gives the minimum", slot ("key=\"kick\"", "<Patch bs.count=\"0\"/>"),
          [&] (auto& p) { EXPECT_EQ (kickPatch (p, Synth::Param::bsCount), 1.0f); } },
        { "above the maximum gives the maximum", slot ("key=\"kick\"", "<Patch ton.pitch=\"9000\"/>"),
          [&] (auto& p) { EXPECT_EQ (kickPatch (p, Synth::Param::tonPitch), 8000.0f); } },
        { "a patch starts from the lane default", slot ("key=\"kick\"", "<Patch ton.pitch=\"90\"/>"),
          [&] (auto& p) { EXPECT_EQ (kickPatch (p, Synth::Param::tonDecay), kickDefault (Synth::Param::tonDecay)); } },
        { "non-finite patch values are not taken", slot ("key=\"kick\"", "<Patch ton.pitch=\"nan\" ton.decay=\"inf\"/>"),
          [&] (auto& p)
          {
              // A nan pitch is not taken, so the row keeps the lane default.
              EXPECT_EQ (kickPatch (p, Synth::Param::tonPitch), kickDefault (Synth::Param::tonPitch));
              // An infinite decay ends at the row's maximum rather than at the default, unlike the
              // nan above.
              EXPECT_EQ (kickPatch (p, Synth::Param::tonDecay), Synth::kInfo[Synth::Param::tonDecay].max);
          } },
        { "lane keys ignore case", slot ("key=\"KICK\" gainDb=\"-7\""),
          [] (auto& p) { EXPECT_FLOAT_EQ (paramValue (p, "kick.gain"), -7.0f); } },
        { "an unknown lane is skipped", slot ("key=\"cajon\" gainDb=\"-7\"") + slot ("gainDb=\"-7\""),
          [] (auto& p)
          {
              // Both the unknown key and the Slot with no key are skipped, so every lane's gain
              // stays 0.
              for (const auto& src : p.engine.sources)
                  EXPECT_EQ (src.gainDb.load(), 0.0f);
          } },
        { "absent slot attributes take their defaults", slot ("key=\"snare\""),
          [] (auto& p)
          {
              // With no attributes, the gain comes back 0 and the mode 1.
              EXPECT_EQ (p.engine.sources[snare].gainDb.load(), 0.0f);
              EXPECT_EQ (p.engine.sources[snare].mode.load(), 1);
              EXPECT_FLOAT_EQ (p.engine.sources[snare].hybSample.load(), 0.75f); // as the parameter holds it
          } },
        { "hostile slot values are clamped or defaulted",
          slot ("key=\"kick\" mode=\"7\" gainDb=\"1e300\" pan=\"nan\" velSense=\"-4\" hybSynth=\"inf\""),
          [] (auto& p)
          {
              const auto& src = p.engine.sources[kick];
              // Finite values out of range go to their range limit: mode 7 becomes 2 and a gain of
              // 1e300 becomes 12. The nan pan, the negative velSense and the infinite hybSynth
              // land on the fixed values checked here. The clamped gain also reaches the kick.gain
              // parameter.
              EXPECT_EQ (src.mode.load(), 2);
              EXPECT_EQ (src.gainDb.load(), 12.0f);
              EXPECT_EQ (src.pan.load(), 0.0f);
              EXPECT_EQ (src.velSense.load(), 0.0f);
              EXPECT_EQ (src.hybSynth.load(), 0.6f);
              EXPECT_FLOAT_EQ (paramValue (p, "kick.gain"), 12.0f);
          } },
        { "four Extras apply the first three", slot ("key=\"tomL\"", "<Extra tune=\"1\"/><Extra tune=\"2\"/><Extra tune=\"3\"/><Extra tune=\"4\"/>"),
          [] (auto& p)
          {
              // A lane has three extras, so the fourth Extra element is ignored.
              for (int i = 0; i < 3; ++i)
                  EXPECT_EQ (p.engine.sources[tomL].extras[(size_t) i].tune.load(), (float) (i + 1));
          } },
        { "extra values are limited", slot ("key=\"tomL\"", "<Extra gain=\"1e9\" tune=\"-1e9\" kind=\"5\"/>"),
          [] (auto& p)
          {
              const auto& x = p.engine.sources[tomL].extras[0];
              // A gain of 1e9 is limited to 4, a tune of -1e9 to -48, and a kind of 5 to 1.
              EXPECT_EQ (x.gain.load(), 4.0f);
              EXPECT_EQ (x.tune.load(), -48.0f);
              EXPECT_EQ (x.kind.load(), 1);
          } },
        { "tags differing in case are not Slots, Extras or hits",
          "<TolvoEngine><slot key=\"kick\" gainDb=\"-9\"/><Slot key=\"rim\"><extra tune=\"5\"/></Slot></TolvoEngine>"
              + hits ("", "<h t=\"1\" inst=\"kick\"/>"),
          [] (auto& p)
          {
              // Lowercase slot, extra and h tags are all ignored, so nothing changes and no hit is
              // read.
              EXPECT_EQ (p.engine.sources[kick].gainDb.load(), 0.0f);
              EXPECT_EQ (p.engine.sources[rim].extras[0].tune.load(), 0.0f);
              EXPECT_TRUE (p.analysisResult.hits.empty());
          } },
        { "single elements are found whatever their case",
          "<tolvoengine><Slot key=\"kick\" gainDb=\"-2\"/></tolvoengine><QUANTIZE division=\"4\"/>" + juce::String ("<hits bpm=\"77\"/>"),
          [] (auto& p)
          {
              // The elements that occur once (TolvoEngine, Quantize, Hits) are matched whatever
              // their case, unlike the repeated tags in the rule above.
              EXPECT_EQ (p.engine.sources[kick].gainDb.load(), -2.0f);
              EXPECT_EQ (p.exportOptions.division, 4);
              EXPECT_EQ (p.analysisResult.bpm, 77.0);
          } },
        { "note map entries are stored as read", "<TolvoEngine><NoteMap snare=\"300\" kick=\"-1\"/></TolvoEngine>",
          [] (auto& p)
          {
              // Values outside 0..127 are kept unchanged, and render clamps them when it sends
              // notes. A lane absent from NoteMap keeps its default.
              EXPECT_EQ (p.noteMap[snare].load(), 300);
              EXPECT_EQ (p.noteMap[kick].load(), -1);
              EXPECT_EQ (p.noteMap[clap].load(), 39);
          } },
        { "absent lane attributes are visible", "<Lanes kick=\"0\"/>",
          [] (auto& p)
          {
              // Only kick is hidden; lanes not named in Lanes stay visible.
              EXPECT_FALSE (p.laneVisible[kick]);
              EXPECT_TRUE (p.laneVisible[snare]);
          } },
        { "hits defaults", hits ("", "<H inst=\"snare\"/>"),
          [] (auto& p)
          {
              // A Hits element without attributes gives bpm 120, loopBeats 4 and duration 4.0. A
              // hit carrying only inst gets time 0 and velocity 0, takes its own lane as the
              // suggestion, has other as runner-up, a clarity of 1, and is not marked as the
              // user's.
              EXPECT_EQ (p.analysisResult.bpm, 120.0);
              EXPECT_EQ (p.analysisResult.loopBeats, 4.0);
              EXPECT_EQ (p.analysisResult.duration, 4.0);
              ASSERT_EQ (p.analysisResult.hits.size(), 1u);
              const auto& h = p.analysisResult.hits[0];
              EXPECT_EQ (h.time, 0.0);
              EXPECT_EQ (h.velocity, 0.0f);
              EXPECT_EQ (h.suggestion, snare);
              EXPECT_EQ (h.runnerUp, other);
              EXPECT_EQ (h.clarity, 1.0f);
              EXPECT_FALSE (h.user);
          } },
        { "hits keep their saved order", hits ("", "<H t=\"2\" inst=\"kick\"/><H t=\"1\" inst=\"rim\"/>"),
          [] (auto& p)
          {
              ASSERT_EQ (p.analysisResult.hits.size(), 2u);
              // The hits are not sorted by time, so the t=2 hit stays first.
              EXPECT_EQ (p.analysisResult.hits[0].time, 2.0);
          } },
        { "hits on unknown lanes are dropped", hits ("", "<H t=\"1\" inst=\"cajon\"/><H t=\"2\"/><H t=\"3\" inst=\"tek\" sug=\"nope\"/>"),
          [] (auto& p)
          {
              // A hit with an unknown inst or no inst is dropped, while an unknown sug falls back
              // to the hit's own lane.
              ASSERT_EQ (p.analysisResult.hits.size(), 1u);
              EXPECT_EQ (p.analysisResult.hits[0].inst, tek);
              EXPECT_EQ (p.analysisResult.hits[0].suggestion, tek);
          } },
        { "hostile loop values are clamped",
          hits ("bpm=\"1e308\" loopBeats=\"-3\" duration=\"nan\"", "<H t=\"-4\" v=\"7\" conf=\"inf\" inst=\"kick\"/><H t=\"nan\" v=\"nan\" inst=\"kick\"/>"),
          [] (auto& p)
          {
              // bpm is clamped to 999 and loopBeats to 0.25, and a nan duration becomes 4.0. For
              // the hits, t -4 becomes 0, v 7 becomes 1 and an infinite conf becomes 0, while nan
              // t and v both become 0.
              EXPECT_EQ (p.analysisResult.bpm, 999.0);
              EXPECT_EQ (p.analysisResult.loopBeats, 0.25);
              EXPECT_EQ (p.analysisResult.duration, 4.0);
              ASSERT_EQ (p.analysisResult.hits.size(), 2u);
              EXPECT_EQ (p.analysisResult.hits[0].time, 0.0);
              EXPECT_EQ (p.analysisResult.hits[0].velocity, 1.0f);
              EXPECT_EQ (p.analysisResult.hits[0].confidence, 0.0f);
              EXPECT_EQ (p.analysisResult.hits[1].time, 0.0);
              EXPECT_EQ (p.analysisResult.hits[1].velocity, 0.0f);
          } },
        { "hostile quantise values are limited", "<Quantize division=\"99999999\" strength=\"nan\" swingAmount=\"9\"/>",
          [] (auto& p)
          {
              // division is limited to 256, a nan strength becomes 1, and a swing of 9 becomes
              // 0.5.
              EXPECT_EQ (p.exportOptions.division, 256);
              EXPECT_EQ (p.exportOptions.strength, 1.0f);
              EXPECT_EQ (p.exportOptions.swingAmount, 0.5f);
          } },
        { "hostile parameter values", "<PARAMS uiScale=\"nan\"><PARAM id=\"masterGainDb\" value=\"nan\"/><PARAM id=\"kick.pan\" value=\"-1e30\"/></PARAMS>",
          [] (auto& p)
          {
              // A nan master gain becomes 0 dB, a pan of -1e30 is clamped to -1, and a nan uiScale
              // is not stored at all.
              EXPECT_EQ (paramValue (p, "masterGainDb"), 0.0f);
              EXPECT_EQ (paramValue (p, "kick.pan"), -1.0f);
              EXPECT_FALSE (p.apvts.state.hasProperty ("uiScale"));
          } },
        { "an absurd window zoom is limited", "<PARAMS uiScale=\"100000\"/>",
          [] (auto& p) { EXPECT_EQ ((int) p.apvts.state.getProperty ("uiScale"), 200); } },
        { "a relative source path is no file", hits ("sourceFile=\"loop.wav\""),
          [] (auto& p) { EXPECT_EQ (p.sourceFile, juce::File()); } },
    };

    // Each rule runs on its own fresh processor, so the rules cannot affect one another, and the
    // trace names the rule that failed.
    for (const auto& rule : rules)
    {
        SCOPED_TRACE (rule.what);
        TolvoAudioProcessor p;
        restore (p, blockFromText (stateText (rule.children)));
        rule.check (p);
    }
}

TEST (ProcessorState, LanesWithoutASlotAreLeftAlone)
{
    // snare's gain and patch row 0 are changed and pushed to its parameters. kick's gain is
    // changed in the engine only.
    TolvoAudioProcessor p;
    p.engine.sources[snare].gainDb = -5.0f;
    p.engine.sources[snare].patch.set (0, 0.5f);
    p.syncApvtsFromEngineSlot (snare);
    p.engine.sources[kick].gainDb = -5.0f;

    // The document names kick alone, in a Slot with no attributes.
    restore (p, blockFromText (stateText ("<TolvoEngine><Slot key=\"kick\"/></TolvoEngine>")));

    // snare has no Slot, so both its engine values and its parameter keep what was set before the
    // restore.
    EXPECT_EQ (p.engine.sources[snare].gainDb.load(), -5.0f);
    EXPECT_EQ (p.engine.sources[snare].patch.get (0), 0.5f);
    EXPECT_FLOAT_EQ (paramValue (p, "snare.gain"), -5.0f);
    EXPECT_EQ (p.engine.sources[kick].gainDb.load(), 0.0f); // an absent attribute gives the default
}

// A quiet loop comes back from a saved project at the level its analysis gave it: "Original"
// playback and the waveform get the analysed audio again, sample for sample.
TEST (ProcessorState, ReopenedLoopKeepsTheLevelOfItsAnalysis)
{
    TestAudio::ScratchDir dir;
    // The loop is written at 5% of its level so that the analysed gain differs clearly from the
    // file's own level.
    auto quiet = TestSignals::toBuffer (TestSignals::kickHatLoop (2.0, true).audio, 2);
    quiet.applyGain (0.05f);
    const auto file = dir.file ("quiet.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (TestAudio::writeWithFormat (wav, file, quiet, 48000.0, 24));

    TolvoAudioProcessor a;
    a.classifier = std::make_shared<const KnnClassifier>(); // the level does not depend on the classes
    // The analysis is loaded, waited on and then taken over by hand, so a's monoAudio and preview
    // hold the analysed result before its state is saved.
    a.loadLoopAndAnalyse (file);
    ASSERT_TRUE (LoopFixtures::waitForWorker (a));
    a.takeOverAnalysisResult();
    ASSERT_FALSE (a.analysisResult.monoAudio.empty());

    TolvoAudioProcessor b;
    restore (b, saveState (a));
    // b must get a's analysed audio exactly, both as monoAudio and as preview audio, so a restore
    // brings back the analysed level rather than the file's raw one.
    EXPECT_EQ (b.analysisResult.monoAudio, a.analysisResult.monoAudio);
    ASSERT_NE (b.previewAudio.load(), nullptr);
    EXPECT_EQ (b.previewAudio.load()->audio, a.previewAudio.load()->audio);
}

//==============================================================================
// Restoring hits stops a running analysis and drops a finished one the timer has not taken over;
// the status line then says why its hits never came.
TEST (ProcessorState, RestoringHitsStopsARunningAnalysisDropsItsResultAndSaysSo)
{
    const struct
    {
        bool running, parked;
    } cases[] { { true, true }, { true, false }, { false, true }, { false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("running ") + (c.running ? "yes" : "no") + ", parked " + (c.parked ? "yes" : "no"));
        TolvoAudioProcessor p;
        if (c.running)
            startEndlessAnalysis (p);
        if (c.parked)
        {
            // A parked result sits in pendingResult with resultReady set, waiting to be taken
            // over.
            p.pendingResult.hits.push_back (Analysis::makeUserHit (1, 0.5, kick));
            p.resultReady = true;
        }

        restore (p, blockFromText (stateText ("<Hits bpm=\"100\"><H t=\"0.1\" inst=\"rim\"/></Hits>")));

        // After a restore with hits, the worker has been joined, every flag has been cleared and
        // the parked result dropped. The status note appears only when there was something to stop
        // or drop.
        EXPECT_FALSE (p.analysisThread.joinable());
        EXPECT_FALSE (p.analysing.load());
        EXPECT_FALSE (p.cancelAnalysis.load());
        EXPECT_FALSE (p.resultReady.load());
        EXPECT_TRUE (p.pendingResult.hits.empty());
        ASSERT_EQ (p.analysisResult.hits.size(), 1u);
        EXPECT_EQ (p.analysisResult.hits[0].inst, rim);
        EXPECT_EQ (p.statusNotes(), c.running || c.parked ? "Analysis cancelled: the host loaded a saved state" : "");
    }
}

TEST (ProcessorState, RestoringWithoutHitsLeavesAnAnalysisRunning)
{
    TolvoAudioProcessor p;
    startEndlessAnalysis (p);

    // The document has no Hits, so the running analysis is left alone.
    restore (p, blockFromText (stateText ("<Lanes kick=\"0\"/>")));

    EXPECT_TRUE (p.analysisThread.joinable());
    EXPECT_TRUE (p.analysing.load());
    EXPECT_EQ (p.statusNotes(), "");
    // The test stops and joins the worker itself, because the thread holds a reference to p.
    p.cancelAnalysis = true;
    p.analysisThread.join();
}

TEST (ProcessorState, SourceFileIsOpenedOnlyWhenItIsARegularAudioFile)
{
    TestAudio::ScratchDir dir;
    const auto at44k = writeLoop (dir, "at44k.wav", 44100.0, 9000);
    const auto notAudio = dir.file ("notes.txt");
    notAudio.replaceWithText ("not audio");
    const auto pipe = dir.file ("pipe.wav");
    // mkfifo makes a named pipe, and opening it for reading blocks until a writer appears, so a
    // restore that tried to open it would hang.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = dir.file ("folder.wav");
    folder.createDirectory();

    const auto withSource = [] (const juce::File& f)
    {
        return stateText ("<Hits sourceFile=\"" + f.getFullPathName() + "\"><H t=\"0.5\" inst=\"kick\"/></Hits>");
    };

    // Under any extension the decoder takes, ".wave" among them.
    const auto waveNamed = dir.file ("at44k.wave");
    ASSERT_TRUE (at44k.copyFileTo (waveNamed));
    for (const auto& source : { at44k, waveNamed })
    {
        SCOPED_TRACE (source.getFileName());
        TolvoAudioProcessor p;
        restore (p, blockFromText (withSource (source)));
        const auto decoded = Engine::loadSampleFile (source);
        ASSERT_NE (decoded, nullptr);
        expectAnalysedLevel (p.analysisResult.monoAudio, Dsp::toMono (decoded->buffer)); // taken without resampling
    }

    const auto hugeChunk = dir.file ("huge-bext.wav");
    ASSERT_TRUE (TestAudio::writeBytes (hugeChunk, TestAudio::riffFile ({ { "fmt ", TestAudio::fmtBody (1, 1, 44100, 16) },
                                                                          { "bext", juce::MemoryBlock (64, true), 0x7ffffff0 },
                                                                          { "data", juce::MemoryBlock (8000, true) } })));
    const auto flac = dir.file ("cut.flac");
    {
        juce::FlacAudioFormat format;
        const auto whole = dir.file ("whole.flac");
        ASSERT_TRUE (TestAudio::writeWithFormat (format, whole, TestAudio::makeSignal (2, 44100), 44100.0, 16));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        // Keeps only the first 100 bytes of a valid FLAC file.
        ASSERT_TRUE (TestAudio::writeBytes (flac, juce::MemoryBlock (bytes.getData(), 100)));
    }
    const auto noise = dir.file ("noise.mp3");
    ASSERT_TRUE (noise.replaceWithText (juce::String::repeatedString ("no frames here ", 200)));

    // Files never opened (not audio by name, a pipe, a folder, gone) and audio files that do not decode
    // (a metadata chunk claiming 2 GiB, a FLAC cut after its header, noise named .mp3) restore the hits
    // without audio; for the latter the status line's note says why the audio is missing.
    for (const auto& [unusable, decodeFails] : { std::pair (notAudio, false), std::pair (pipe, false), std::pair (folder, false),
                                                 std::pair (dir.file ("gone.wav"), false), std::pair (hugeChunk, true),
                                                 std::pair (flac, true), std::pair (noise, true) })
    {
        SCOPED_TRACE (unusable.getFileName());
        TolvoAudioProcessor p;
        // The mix is preset to 100 samples to show that an unusable source leaves analysisInput as
        // it was.
        p.analysisInput.mix.setSize (1, 100);
        restore (p, blockFromText (withSource (unusable)));
        EXPECT_EQ (p.analysisResult.hits.size(), 1u);
        EXPECT_TRUE (p.analysisResult.monoAudio.empty());
        EXPECT_EQ (p.analysisInput.mix.getNumSamples(), 100);
        EXPECT_EQ (p.sourceFile, unusable); // remembered, so a project saved again keeps it
        // The note starts with the file's name and ": " exactly when a file that was opened failed
        // to decode.
        EXPECT_EQ (p.statusNotes().startsWith (unusable.getFileName() + ": "), decodeFails) << p.statusNotes();
    }
}

namespace
{
// Counts notifications by the thread they came on; a host thread may call it.
struct ThreadCheckingListener : TolvoAudioProcessor::Listener
{
    // Registers on construction and removes itself on destruction, holding a reference, so it must
    // not outlive the processor.
    explicit ThreadCheckingListener (TolvoAudioProcessor& p) : processor (p) { processor.listeners.add (this); }
    ~ThreadCheckingListener() override { processor.listeners.remove (this); }

    void tolvOStateChanged() override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++onMessageThread;
        else
            ++elsewhere;
    }

    TolvoAudioProcessor& processor;
    // The counters are atomic because they may be bumped on the message thread or on a host
    // thread.
    std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
};

} // namespace

// A host may save and restore on a thread of its own while its interface thread (the plug-in's
// message thread) waits for that thread: the state calls must finish without the message thread.
TEST (ProcessorState, StateCallsOnAHostThreadNeverWaitForTheMessageThread)
{
    TolvoAudioProcessor p;
    makeEverythingNonDefault (p);
    const auto block = saveState (p);

    std::atomic<bool> done { false };
    juce::MemoryBlock fromHost;
    // The host thread restores and then saves, with the message thread not dispatching anything.
    std::thread host ([&]
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
        p.getStateInformation (fromHost);
        done = true;
    });

    // The message thread waits without dispatching anything, as the host's interface thread does.
    for (int i = 0; i < 20000 && ! done; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // Read before any pumping: if a state call needed the message thread, done would still be
    // false after the 20 s wait.
    const bool finishedAlone = done;

    // Pumping afterwards lets a thread that is stuck waiting for the message thread finish, so
    // join() cannot hang.
    MessagePump::runUntil ([&] { return done.load(); }, 20000); // let a thread that waits for the message thread through
    host.join();
    EXPECT_TRUE (finishedAlone);
    // Saving straight after restoring the block gives the same bytes again.
    EXPECT_EQ (fromHost, block);
}

// The listeners are promised the message thread: a restore on a host thread posts its
// notification there.
TEST (ProcessorState, RestoreOnAHostThreadTellsTheListenersOnTheMessageThread)
{
    TolvoAudioProcessor p;
    makeEverythingNonDefault (p);
    const auto block = saveState (p);
    ThreadCheckingListener listener (p);

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
        done = true;
    });
    ASSERT_TRUE (MessagePump::runUntil ([&] { return done.load(); }, 20000));
    host.join();

    // The notification arrives only once messages are pumped, and it never runs on the host
    // thread.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return listener.onMessageThread > 0; }, 20000));
    EXPECT_EQ (listener.elsewhere.load(), 0);

    // On the message thread itself the listeners are told at once.
    const int before = listener.onMessageThread;
    restore (p, block);
    // On the message thread the count rises by one as soon as restore returns, with no pumping
    // needed.
    EXPECT_EQ (listener.onMessageThread.load(), before + 1);
}

TEST (ProcessorState, DeeplyNestedOrEntityLadenDocumentsAreRefused)
{
    TolvoAudioProcessor p;
    CountingListener listener (p);

    // Deep enough to exhaust the stack of a recursive parser.
    const int depth = 200000;
    const auto nested = "<TolvoState>" + juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth)
                        + "</TolvoState>";
    // Entity b expands to six copies of the ten-character entity a, inside a DOCTYPE.
    const auto entities = juce::String ("<!DOCTYPE TolvoState [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>")
                          + "<TolvoState><Hits sourceFile=\"&b;\"/></TolvoState>";

    const auto rawBlock = [] (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        // The header is written by hand so each text goes in unchanged; writeInt writes the length
        // little-endian, as the block format expects.
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        out.flush();
        return block;
    };

    restore (p, rawBlock (nested));
    restore (p, rawBlock (entities));
    // Neither document notifies the listeners, so both were refused.
    EXPECT_EQ (listener.calls, 0);

    // Comments and declarations are no nesting; a document with them still opens.
    restore (p, rawBlock ("<?xml version=\"1.0\"?><!-- <a><b><c> --><TolvoState><Hits bpm=\"90\"/></TolvoState>"));
    // The XML declaration and a comment holding unclosed tags still let the document open: one
    // notification, and bpm 90.
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (p.analysisResult.bpm, 90.0);
}
