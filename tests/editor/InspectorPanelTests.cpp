// The hit inspector: its texts for each kind of hit, correcting a hit (lane, velocity, delete), following
// changes made elsewhere, and fitting a lane's synth patch to a hit of the analysed audio.
#include "EditorTestKit.h"
#include "plugin/LoopFixtures.h"

#include "editor/InspectorPanel.h"
#include "editor/PluginEditor.h"
#include "look/Theme.h"
#include "sound/DrumVoice.h"

#include <cmath>
#include <limits>

namespace
{
Analysis::Hit makeHit (int id, double time, Inst inst, Inst suggestion, float confidence, float velocity,
                       bool flagged, bool user)
{
    auto h = Analysis::makeUserHit (id, time, inst, velocity);
    h.suggestion = suggestion;
    h.confidence = confidence;
    h.flagged = flagged;
    h.user = user;
    for (size_t i = 0; i < h.features.size(); ++i)
        h.features[i] = 0.01f * (float) (i + (size_t) id);
    return h;
}

class Inspector : public ::testing::Test
{
protected:
    Inspector()
    {
        auto& hits = processor.analysisResult.hits;
        hits.push_back (makeHit (1, 1.25, other, snare, 0.41f, 0.5f, true, false));   // flagged
        hits.push_back (makeHit (2, 2.0, kick, snare, 0.874f, 0.9f, false, true));    // user-assigned
        hits.push_back (makeHit (3, 3.0, hatC, hatC, 0.995f, 1.0f, false, false));    // assigned
        processor.nextHitId = 4;
        processor.listeners.add (&listener);
        panel.setBounds (0, 0, 490, 170);
    }

    ~Inspector() override { processor.listeners.remove (&listener); }

    void select (int id)
    {
        panel.selectedHitId = id;
        panel.refreshFromHit();
    }

    Analysis::Hit* hitWithId (int id)
    {
        for (auto& h : processor.analysisResult.hits)
            if (h.id == id)
                return &h;
        return nullptr;
    }

    juce::String sliderText() { return panel.velocitySlider.getTextFromValue (panel.velocitySlider.getValue()); }

    TolvoAudioProcessor processor;
    LoopFixtures::CountingListener listener;
    InspectorPanel panel { processor };
};

TEST_F (Inspector, ShowsEachKindOfHit)
{
    struct Case
    {
        int id;
        const char* status;
        const char* time;
        const char* confidence;
        const char* suggestion;
        const char* lane;
        int velocity;
    };
    const Case cases[] = {
        { 1, "FLAGGED - LOW CONFIDENCE", "Time: 1.250 s", "Confidence: 41%", "Suggestion matches assignment", "Snare", 64 },
        { 2, "USER-ASSIGNED", "Time: 2.000 s", "Confidence: 87%", "Classifier suggested: Snare", "Kick", 114 },
        { 3, "ASSIGNED", "Time: 3.000 s", "Confidence: 100%", "Suggestion matches assignment", "Closed Hat", 127 },
    };

    for (const auto& c : cases)
    {
        select (c.id);
        EXPECT_EQ (panel.statusLabel.getText(), c.status) << c.id;
        EXPECT_EQ (panel.timeLabel.getText(), c.time) << c.id;
        EXPECT_EQ (panel.confidenceLabel.getText(), c.confidence) << c.id;
        EXPECT_EQ (panel.suggestionLabel.getText(), c.suggestion) << c.id;
        EXPECT_EQ (panel.laneBox.getText(), c.lane) << c.id;
        EXPECT_EQ ((int) panel.velocitySlider.getValue(), c.velocity) << c.id;
        EXPECT_TRUE (panel.laneBox.isEnabled() && panel.fitButton.isEnabled() && panel.deleteButton.isEnabled());
    }
    select (1);
    EXPECT_EQ (sliderText(), "64 / 127");
    EXPECT_EQ (listener.calls, 0); // showing changes nothing
    EXPECT_FALSE (processor.hitsEdited);

    for (int id : { -1, 99 })
    {
        select (id);
        EXPECT_EQ (panel.statusLabel.getText(), "NO HIT SELECTED");
        EXPECT_TRUE (panel.timeLabel.getText().isEmpty() && panel.confidenceLabel.getText().isEmpty()
                     && panel.suggestionLabel.getText().isEmpty());
        EXPECT_EQ (panel.laneBox.getSelectedId(), 0);
        EXPECT_EQ (panel.velocitySlider.getValue(), 0.0);
        EXPECT_FALSE (panel.laneBox.isEnabled() || panel.fitButton.isEnabled() || panel.deleteButton.isEnabled()
                      || panel.velocitySlider.isEnabled());
    }
}

TEST_F (Inspector, SnapshotsWithAFlaggedAndAnAssignedHit)
{
    EditorTestKit::LookCanvas canvas (506, 186);
    canvas.addAndMakeVisible (panel);
    panel.setTopLeftPosition (8, 8);
    for (const auto& [id, name] : { std::pair { 1, "inspector-flagged" }, std::pair { 2, "inspector-assigned" },
                                    std::pair { -1, "inspector-empty" } })
    {
        select (id);
        const auto image = EditorTestKit::snapshot (canvas, name);
        // The title is drawn in the accent colour near its left end.
        bool accentFound = false;
        for (int x = 22; x < 98 && ! accentFound; ++x)
            for (int y = 14; y < 30 && ! accentFound; ++y)
                accentFound = image.getPixelAt (x, y).getRed() > 200 && image.getPixelAt (x, y).getBlue() < 80;
        EXPECT_TRUE (accentFound) << name;
    }
    canvas.removeChildComponent (&panel);
}

TEST_F (Inspector, ReassigningTeachesClearsTheFlagAndRefreshes)
{
    select (1);
    processor.refreshPreviewHits();
    const auto previewBefore = processor.previewHits.load();

    panel.laneBox.setSelectedId (kick + 1, juce::sendNotificationSync);

    const auto& hit = *hitWithId (1);
    EXPECT_EQ (hit.inst, kick);
    EXPECT_EQ (hit.suggestion, snare);
    EXPECT_FALSE (hit.flagged);
    EXPECT_TRUE (hit.user);
    EXPECT_TRUE (processor.hitsEdited);
    ASSERT_EQ (processor.learned.size(), 1u);
    EXPECT_EQ (processor.learned[0].inst, kick);
    EXPECT_EQ (processor.learned[0].features, hit.features);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_NE (processor.previewHits.load(), previewBefore);
    EXPECT_EQ (processor.previewHits.load()->hits[0].inst, kick);

    // The texts follow at once: no stale "FLAGGED".
    EXPECT_EQ (panel.statusLabel.getText(), "USER-ASSIGNED");
    EXPECT_EQ (panel.suggestionLabel.getText(), "Classifier suggested: Snare");

    // Picking the lane it already shows is no change; every real change teaches once more.
    panel.laneBox.setSelectedId (kick + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.learned.size(), 1u);
    panel.laneBox.setSelectedId (snare + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.learned.size(), 2u);
    EXPECT_EQ (panel.suggestionLabel.getText(), "Suggestion matches assignment");
}

// The piano roll shows only the marked lanes: a hit moved to an unmarked lane marks it, and nothing
// else changes. With no lane marked every lane is shown already, and that stays so.
TEST_F (Inspector, ReassigningToAHiddenLaneShowsThatLane)
{
    processor.updateLaneVisibilityFromHits();
    const auto marked = [this]
    {
        std::vector<Inst> lanes;
        for (int lane = 0; lane < kNumInst; ++lane)
            if (processor.laneVisible[(size_t) lane])
                lanes.push_back ((Inst) lane);
        return lanes;
    };
    ASSERT_EQ (marked(), (std::vector<Inst> { kick, snare, hatC }));

    select (3);
    panel.laneBox.setSelectedId (cowbell + 1, juce::sendNotificationSync);
    EXPECT_EQ (marked(), (std::vector<Inst> { kick, snare, hatC, cowbell }));

    // Moved to other, the hit shows in its suggestion's lane (closed hat): no lane is added.
    panel.laneBox.setSelectedId (other + 1, juce::sendNotificationSync);
    EXPECT_EQ (marked(), (std::vector<Inst> { kick, snare, hatC, cowbell }));

    processor.laneVisible.fill (false);
    panel.laneBox.setSelectedId (tomL + 1, juce::sendNotificationSync);
    EXPECT_TRUE (marked().empty());
    EXPECT_EQ (processor.learned.size(), 3u);
}

// In the window the velocity box of a hit at full velocity reads "127 / 127" whole (spaces are not
// drawn), neither cut short nor squeezed.
TEST_F (Inspector, VelocityBoxShowsTheWholeValueInTheWindow)
{
    TolvoAudioProcessorEditor editor (processor);
    editor.pianoRoll.onSelectHit (3);
    auto& slider = editor.inspectorPanel.velocitySlider;
    auto* box = EditorTestKit::findChild<juce::Label> (slider, [] (juce::Label&) { return true; });
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "127 / 127");

    juce::Image image (juce::Image::ARGB, box->getWidth(), box->getHeight(), true);
    EditorTestKit::RecordingContext recorder (image);
    juce::Graphics g (recorder);
    box->paintEntireComponent (g, false);
    EXPECT_EQ (recorder.text(), "127/127");
    EXPECT_LE (box->getLookAndFeel().getLabelFont (*box).getStringWidthFloat (box->getText()),
               (float) box->getBorderSize().subtractedFrom (box->getLocalBounds()).getWidth());
    EditorTestKit::snapshot (editor.inspectorPanel, "inspector-full-velocity");
}

TEST_F (Inspector, VelocityEditsTheHit)
{
    select (3);
    panel.velocitySlider.setValue (64.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (hitWithId (3)->velocity, 64.0f / 127.0f);
    EXPECT_TRUE (hitWithId (3)->user);
    EXPECT_TRUE (processor.hitsEdited);
    EXPECT_EQ (panel.statusLabel.getText(), "USER-ASSIGNED");
    EXPECT_EQ (listener.calls, 1);

    // A typed value is limited by the slider; 127 stores velocity 1.
    panel.velocitySlider.setValue (500.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (hitWithId (3)->velocity, 1.0f);
}

TEST_F (Inspector, FollowsChangesMadeElsewhere)
{
    select (2);

    // A velocity dragged in the piano roll, then quantising, then a reassignment in another view.
    hitWithId (2)->velocity = 0.25f;
    processor.analysisResult.bpm = 120.0;
    processor.exportOptions.division = 4;
    hitWithId (2)->time = 2.1;
    processor.quantizeAllHits();
    panel.followSelectedHit();
    EXPECT_EQ ((int) panel.velocitySlider.getValue(), 32);
    EXPECT_EQ (panel.timeLabel.getText(), "Time: 2.000 s");

    hitWithId (2)->flagged = true;
    panel.followSelectedHit();
    EXPECT_EQ (panel.statusLabel.getText(), "FLAGGED - LOW CONFIDENCE");

    // A hit that is gone clears the selection.
    processor.deleteHitsWithId (2);
    panel.followSelectedHit();
    EXPECT_EQ (panel.selectedHitId, -1);
    EXPECT_EQ (panel.statusLabel.getText(), "NO HIT SELECTED");
}

TEST_F (Inspector, DeleteRemovesByIdAndClearsTheSelection)
{
    select (2);
    panel.deleteButton.triggerClick();
    EditorTestKit::pumpMessages();

    ASSERT_EQ (processor.analysisResult.hits.size(), 2u);
    EXPECT_EQ (hitWithId (2), nullptr);
    EXPECT_EQ (processor.analysisResult.hits[0].id, 1);
    EXPECT_EQ (processor.analysisResult.hits[1].id, 3);
    EXPECT_EQ (panel.selectedHitId, -1);
    EXPECT_EQ (panel.statusLabel.getText(), "NO HIT SELECTED");
    EXPECT_EQ (listener.calls, 1);
    EXPECT_TRUE (processor.hitsEdited);

    // A hit another view removed a moment ago: the selection clears and the preview is republished.
    panel.selectedHitId = 3;
    processor.analysisResult.hits.pop_back();
    const auto before = processor.previewHits.load();
    panel.deleteSelectedHit();
    EXPECT_EQ (panel.selectedHitId, -1);
    EXPECT_NE (processor.previewHits.load(), before);
    EXPECT_EQ (listener.calls, 2);
}

//==============================================================================================
// FIT SYNTH: the analysed audio holds one rendered tone; the lane's patch starts a fifth below it.
class InspectorFit : public Inspector
{
protected:
    static constexpr double kHitTime = 0.5;
    static constexpr Inst kLane = tomM;

    static Synth::PatchValues tonePatch (float pitch, float decay)
    {
        Synth::PatchValues p;
        p[Synth::Param::tonLevel] = 1.0f;
        p[Synth::Param::tonPitch] = pitch;
        p[Synth::Param::tonDecay] = decay;
        return p;
    }

    InspectorFit()
    {
        const auto tone = Synth::render (tonePatch (330.0f, 400.0f), 44100.0, 44100, 1.0f, 0.0f, 1);
        auto& audio = processor.analysisResult.monoAudio;
        audio.assign (44100 * 2, 0.0f);
        std::copy (tone.begin(), tone.end(), audio.begin() + (int) (kHitTime * 44100.0));

        processor.analysisResult.hits.push_back (makeHit (10, kHitTime, kLane, kLane, 0.9f, 0.8f, false, false));
        processor.engine.sources[(size_t) kLane].patch.assign (tonePatch (220.0f, 100.0f));
        panel.onOpenSynth = [this] (Inst lane) { opened.push_back (lane); };
    }

    Synth::PatchValues lanePatch() const { return processor.engine.sources[(size_t) kLane].patch.snapshot(); }

    std::vector<Inst> opened;
};

TEST_F (InspectorFit, MovesTheLanePatchTowardTheHitAndOpensTheEditor)
{
    select (10);
    panel.fitButton.triggerClick();
    EditorTestKit::pumpMessages();

    const auto fitted = lanePatch();
    EXPECT_NEAR (fitted[Synth::Param::tonPitch], 330.0f, 330.0f * 0.03f);
    EXPECT_GT (fitted[Synth::Param::tonDecay], 150.0f);        // the hit rings longer than the patch
    EXPECT_EQ (fitted[Synth::Param::nzLevel], 0.0f);           // no section switched on
    EXPECT_EQ (fitted[Synth::Param::mtLevel], 0.0f);
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], kLane);
    EXPECT_EQ (listener.calls, 0);
}

TEST_F (InspectorFit, WindowsAtTheEdgesOfTheAudio)
{
    const auto start = lanePatch();
    const auto length = (double) processor.analysisResult.monoAudio.size();
    struct Case
    {
        double time;
        bool fits;
    };
    const Case cases[] = {
        { 0.001, true },                                     // window from sample 0
        { -3.0, true },                                      // a damaged negative time: same
        { (length - 220.0) / 44100.0, true },                // 308 samples, measured
        { (length - 100.0) / 44100.0, false },               // 188 samples: nothing
        { length / 44100.0 + 0.001, false },                 // past the end
        { 1.0e300, false },                                  // from a damaged state
        { std::numeric_limits<double>::infinity(), false },
        { std::numeric_limits<double>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        processor.engine.sources[(size_t) kLane].patch.assign (start);
        opened.clear();
        hitWithId (10)->time = c.time;
        select (10);
        panel.fitSynthToHit();
        EXPECT_EQ (opened.size(), c.fits ? 1u : 0u) << c.time;
        if (! c.fits)
        {
            EXPECT_EQ (lanePatch(), start) << c.time;
        }
    }
}

TEST_F (InspectorFit, DoesNothingWithoutAudioOrALane)
{
    const auto start = lanePatch();

    // A flagged hit whose suggestion names no lane (a damaged state).
    auto& hit = *hitWithId (10);
    hit.inst = other;
    hit.suggestion = noInst;
    select (10);
    panel.fitSynthToHit();
    EXPECT_TRUE (opened.empty());

    // A groove has no analysed audio.
    hit.inst = kLane;
    processor.applyGrooveData (processor.factoryGrooves.front());
    select (processor.analysisResult.hits.front().id);
    panel.fitSynthToHit();
    EXPECT_TRUE (opened.empty());
    EXPECT_EQ (lanePatch(), start);
}
} // namespace
