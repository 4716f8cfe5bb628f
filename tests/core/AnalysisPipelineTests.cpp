/*
 * Drives Analysis::analyse end to end on synthetic drum signals and checks its observable
 * contract: exact progress reports for mix, separated-mix and stem inputs, cancellation through
 * the progress answer and through a separate cancel query, length and reference limits, peak
 * normalisation, non-finite samples, stem handling and determinism. Each test builds an
 * Analysis::Input from TestSignals helpers and runs it with a Recorder whose callback logs every
 * report. Results are compared field by field with expectSameResult. Most runs use the empty
 * classifier so outcomes depend on the pipeline alone; one test fits a classifier from the loop's
 * own lone hits.
 */
#include <gtest/gtest.h>

#include "AnalysisTestSignals.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/Dsp.h"
#include "analysis/Features.h"
#include "analysis/Onset.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
    using Analysis::Result;

    // One progress report as the pipeline delivered it; equality compares the fraction exactly, so
    // an expected fraction must be the very float the pipeline produces.
    struct Report
    {
        float fraction;
        juce::String text;
        bool operator== (const Report& other) const { return fraction == other.fraction && text == other.text; }
    };

    // Lets gtest print reports in failure messages when EXPECT_EQ on report vectors fails.
    std::ostream& operator<< (std::ostream& os, const Report& r)
    {
        return os << "(" << r.fraction << ", " << r.text << ")";
    }

    // Records every report; answers false at report number `cancelAt` (counted from 0). A cancel
    // query on a pool thread may ask for the count while the analysing thread reports.
    struct Recorder
    {
        // Written under the lock by the callback; tests read it directly only after analyse has
        // returned.
        std::vector<Report> reports;
        // -1 matches no report index, so by default every report is answered true and the callback
        // never cancels.
        int cancelAt = -1;

        // The lambda captures this, so the Recorder must outlive every analyse call given this
        // callback. Example: with cancelAt 2 the first two reports are answered true and the third
        // is stored and answered false.
        std::function<bool (float, const juce::String&)> callback()
        {
            return [this] (float fraction, const juce::String& text)
            {
                const std::lock_guard<std::mutex> guard (lock);
                reports.push_back ({ fraction, text });
                return (int) reports.size() - 1 != cancelAt;
            };
        }

        int count()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return (int) reports.size();
        }

        // Serialises the callback's push_back against count(), which the cancel query may call
        // from a pool thread.
        std::mutex lock;
    };

    // An empty classifier: every prediction is the neutral one (other, confidence 0), so the
    // pipeline's mechanics can be tested without the training corpus.
    const KnnClassifier& neutralClassifier()
    {
        // Function-local static: built once on first use and shared read-only by every test.
        static const KnnClassifier classifier;
        return classifier;
    }

    // Half a second (22050 samples at 44100 Hz) of silence with one hit at 10 ms; kick and snare
    // get their own sound, every other lane gets a hat.
    Analysis::Reference referenceOf (Inst lane)
    {
        std::vector<float> audio (22050, 0.0f);
        if (lane == kick)
            TestSignals::addKick (audio, 0.01);
        else if (lane == snare)
            TestSignals::addSnare (audio, 0.01);
        else
            TestSignals::addHat (audio, 0.01, 0.5f, 999);
        return { TestSignals::toBuffer (audio), 44100.0, lane };
    }

    // The 2-second kick-and-hat loop copied into `channels` identical channels at 44100 Hz.
    Analysis::Input loopInput (int channels = 2)
    {
        Analysis::Input input;
        input.mix = TestSignals::toBuffer (TestSignals::kickHatLoop (2.0).audio, channels);
        input.sampleRate = 44100.0;
        return input;
    }

    Analysis::Input loopWithReferences()
    {
        auto input = loopInput();
        input.references = { referenceOf (kick), referenceOf (hatC) };
        return input;
    }

    // `count` stems of 2 s each: even-numbered stems carry four kicks on the beats shifted 50 ms
    // per stem index (stem 2 starts at 0.1 s), odd ones four off-beat hats with seeds unique per
    // stem and beat. Only stem 0 carries a lane hint (kick), and the mix is left empty so the
    // stems alone feed the analysis.
    Analysis::Input stemsInput (int count)
    {
        Analysis::Input input;
        input.mix = juce::AudioBuffer<float>();
        for (int k = 0; k < count; ++k)
        {
            std::vector<float> audio (88200, 0.0f);
            for (int beat = 0; beat < 4; ++beat)
            {
                if (k % 2 == 0)
                    TestSignals::addKick (audio, beat * 0.5 + 0.05 * k);
                else
                    TestSignals::addHat (audio, beat * 0.5 + 0.25, 0.5f, (uint32_t) (beat + 10 * k));
            }
            input.stems.push_back ({ TestSignals::toBuffer (audio), 44100.0, "stem.wav", k == 0 ? kick : noInst });
        }
        return input;
    }

    Analysis::Settings settingsWith (bool separate)
    {
        Analysis::Settings settings;
        settings.separate = separate;
        return settings;
    }

    // Routes every report into the recorder; defaults to the empty classifier and no learned
    // examples.
    Result run (const Analysis::Input& input, const Analysis::Settings& settings, Recorder& recorder,
                const KnnClassifier& base = neutralClassifier(), const std::vector<Analysis::Learned>& learned = {})
    {
        return Analysis::analyse (input, settings, base, learned, recorder.callback());
    }

    // Exact comparison of every hit field, floats and feature vectors included, which holds only
    // because equal input gives equal output. ASSERT_EQ on the sizes returns from this helper
    // only, so the caller's later checks still run.
    void expectSameHits (const Result& a, const Result& b)
    {
        ASSERT_EQ (a.hits.size(), b.hits.size());
        for (size_t i = 0; i < a.hits.size(); ++i)
        {
            const auto& x = a.hits[i];
            const auto& y = b.hits[i];
            EXPECT_EQ (x.id, y.id);
            EXPECT_EQ (x.time, y.time);
            EXPECT_EQ (x.velocity, y.velocity);
            EXPECT_EQ (x.inst, y.inst);
            EXPECT_EQ (x.suggestion, y.suggestion);
            EXPECT_EQ (x.runnerUp, y.runnerUp);
            EXPECT_EQ (x.confidence, y.confidence);
            EXPECT_EQ (x.runnerUpProb, y.runnerUpProb);
            EXPECT_EQ (x.clarity, y.clarity);
            EXPECT_EQ (x.strength, y.strength);
            EXPECT_EQ (x.flagged, y.flagged);
            EXPECT_EQ (x.user, y.user);
            EXPECT_EQ (x.features, y.features);
        }
    }

    // Also compares every lane stream and the mono audio sample for sample.
    void expectSameResult (const Result& a, const Result& b)
    {
        expectSameHits (a, b);
        EXPECT_EQ (a.duration, b.duration);
        EXPECT_EQ (a.bpm, b.bpm);
        EXPECT_EQ (a.loopBeats, b.loopBeats);
        EXPECT_EQ (a.tempoConfidence, b.tempoConfidence);
        EXPECT_EQ (a.onsetCount, b.onsetCount);
        EXPECT_EQ (a.separated, b.separated);
        EXPECT_EQ (a.laneStat, b.laneStat);
        EXPECT_EQ (a.laneHasReference, b.laneHasReference);
        EXPECT_EQ (a.laneStreams, b.laneStreams);
        EXPECT_EQ (a.monoAudio, b.monoAudio);
        EXPECT_EQ (a.summary, b.summary);
    }

    // Nothing set beyond a fresh result but the summary.
    void expectFreshResult (const Result& r, const juce::String& summary)
    {
        // A default-constructed Result is the baseline, so any field a cancelled or rejected run
        // left partly filled makes this fail.
        Result fresh;
        fresh.summary = summary;
        expectSameResult (r, fresh);
    }

    std::vector<Report> reportsOf (std::initializer_list<std::pair<float, const char*>> list)
    {
        std::vector<Report> out;
        for (const auto& [fraction, text] : list)
            out.push_back ({ fraction, text });
        return out;
    }

    struct Case
    {
        const char* name;
        Analysis::Input input;
        Analysis::Settings settings;
    };

    // The order here is the order of the expected report table in ProgressSequencesAreExact;
    // reorder both together.
    std::vector<Case> progressCases()
    {
        return {
            { "mix without separation", loopInput(), settingsWith (false) },
            { "mix with separation", loopWithReferences(), settingsWith (true) },
            { "stems", stemsInput (3), settingsWith (true) },
        };
    }
}

TEST (AnalysisPipeline, ProgressSequencesAreExact)
{
    // Stem k's report fraction with three stems: 0.1, 0.35 and 0.6 for k = 0, 1, 2.
    const auto stemFraction = [] (int k) { return (float) k * 0.75f / 3.0f + 0.1f; };
    // Without separation the three separation stages are absent; with stems, feature extraction,
    // separation and classification are replaced by one report per stem.
    const std::vector<std::vector<Report>> expected {
        reportsOf ({ { 0.02f, "Preparing audio" }, { 0.08f, "Detecting onsets" }, { 0.2f, "Extracting features" },
                     { 0.8f, "Classifying" }, { 0.92f, "Finalising" }, { 1.0f, "Done" } }),
        reportsOf ({ { 0.02f, "Preparing audio" }, { 0.08f, "Detecting onsets" }, { 0.2f, "Extracting features" },
                     { 0.35f, "Building templates" }, { 0.42f, "Separating instruments (NMF)" },
                     { 0.72f, "Rebuilding streams" }, { 0.8f, "Classifying" }, { 0.92f, "Finalising" },
                     { 1.0f, "Done" } }),
        reportsOf ({ { 0.02f, "Preparing audio" }, { 0.08f, "Detecting onsets" }, { stemFraction (0), "Analysing stems" },
                     { stemFraction (1), "Analysing stems" }, { stemFraction (2), "Analysing stems" },
                     { 0.92f, "Finalising" }, { 1.0f, "Done" } }),
    };
    const auto cases = progressCases();
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (cases[c].name);
        Recorder recorder;
        const auto result = run (cases[c].input, cases[c].settings, recorder);
        EXPECT_EQ (recorder.reports, expected[c]);
        // A scenario that found nothing fails here even if its report sequence matched.
        EXPECT_FALSE (result.hits.empty());
    }
    // Pins the float arithmetic: 1 * 0.75f / 3 + 0.1f must round to exactly 0.35f, the same value
    // as the Building templates fraction.
    EXPECT_EQ (stemFraction (1), 0.35f);
}

TEST (AnalysisPipeline, OneTemplateStopsBeforeTheFactorisation)
{
    auto input = loopInput();
    input.references = { referenceOf (kick) };
    Recorder recorder;
    // With one reference there is a single template, so after Building templates the run goes
    // straight to Classifying, with no NMF or Rebuilding streams report.
    const auto result = run (input, settingsWith (true), recorder);
    const auto expected = reportsOf ({ { 0.02f, "Preparing audio" }, { 0.08f, "Detecting onsets" },
                                       { 0.2f, "Extracting features" }, { 0.35f, "Building templates" },
                                       { 0.8f, "Classifying" }, { 0.92f, "Finalising" }, { 1.0f, "Done" } });
    EXPECT_EQ (recorder.reports, expected);
    EXPECT_FALSE (result.separated);
    // The kick lane is still marked -1 and flagged as referenced although no separation ran; every
    // lane stream stays empty.
    EXPECT_EQ (result.laneStat[kick], -1);
    EXPECT_TRUE (result.laneHasReference[kick]);
    for (const auto& stream : result.laneStreams)
        EXPECT_TRUE (stream.empty());
}

TEST (AnalysisPipeline, CancellingAtEveryReportReturnsTheCancelledResult)
{
    for (const auto& c : progressCases())
    {
        SCOPED_TRACE (c.name);
        Recorder full;
        // The uncancelled run supplies the report count and the result that a cancel at the last
        // report must still equal.
        const auto complete = run (c.input, c.settings, full);
        const int count = (int) full.reports.size();
        for (int at = 0; at < count; ++at)
        {
            SCOPED_TRACE (at);
            Recorder recorder;
            recorder.cancelAt = at;
            const auto result = run (c.input, c.settings, recorder);
            // No report follows the one answered false.
            ASSERT_EQ ((int) recorder.reports.size(), at + 1);
            // Any cancel before the last report yields the cancelled result; e.g. with six
            // reports, at = 0 to 4 cancel and at = 5 (Done) returns the full result.
            if (at + 1 < count)
                expectFreshResult (result, "Analysis cancelled");
            else
                expectSameResult (result, complete); // the answer to "Done" is ignored
        }
    }
}

TEST (AnalysisPipeline, CancelQueryStopsWithoutFurtherReports)
{
    for (const auto& c : progressCases())
    {
        SCOPED_TRACE (c.name);
        std::atomic<int> polls { 0 };
        Recorder counting;
        const auto complete = Analysis::analyse (c.input, c.settings, neutralClassifier(), {}, counting.callback(),
                                                 [&polls] { ++polls; return false; });
        const int total = polls.load();
        // More polls than reports, so the query is also checked between reports and can stop the
        // run where the callback never would.
        ASSERT_GT (total, (int) counting.reports.size());

        // Samples about a dozen firing points; e.g. with 120 polls the step is 10, giving 1, 11,
        // ... 121, and 121 exceeds the total so that query never fires.
        for (int fireAt = 1; fireAt <= total + 1; fireAt += std::max (1, total / 12))
        {
            SCOPED_TRACE (fireAt);
            // The query runs on several pool threads at once.
            std::atomic<int> seen { 0 };
            std::mutex lock;
            Recorder recorder;
            // Report count at the first true answer; the mutex keeps two threads that both pass
            // fireAt from each recording it.
            int reportsWhenFired = -1;
            const auto result = Analysis::analyse (c.input, c.settings, neutralClassifier(), {}, recorder.callback(),
                                                   [&]
                                                   {
                                                       // seen is atomic because several pool threads
                                                       // increment it at once; from the fireAt-th call on,
                                                       // every call answers true.
                                                       if (++seen < fireAt)
                                                           return false;
                                                       const std::lock_guard<std::mutex> guard (lock);
                                                       if (reportsWhenFired < 0)
                                                           reportsWhenFired = recorder.count();
                                                       return true;
                                                   });
            // Past the total the query never fires, so the run must equal the uncancelled one.
            if (fireAt > total)
            {
                expectSameResult (result, complete);
                continue;
            }
            expectFreshResult (result, "Analysis cancelled");
            // No progress report may follow the first positive answer.
            EXPECT_EQ ((int) recorder.reports.size(), reportsWhenFired);
        }
    }
}

TEST (AnalysisPipeline, EmptyCallbackRunsToTheEnd)
{
    const auto input = loopWithReferences();
    Recorder recorder;
    const auto reported = run (input, settingsWith (true), recorder);
    // An empty callback makes no reports and never cancels, and the result equals the reported
    // run, separation included.
    const auto silent = Analysis::analyse (input, settingsWith (true), neutralClassifier(), {}, {});
    expectSameResult (silent, reported);
    EXPECT_TRUE (silent.separated);
}

TEST (AnalysisPipeline, LengthLimit)
{
    struct LengthCase
    {
        int samples;
        double rate;
        bool analysed;
    };
    // 4096 samples at 44100 Hz is the shortest mix analysed; 2048 samples at 22050 Hz also pass
    // because, as the checks below show, the mix is converted to 44100 Hz first, giving 4096
    // samples.
    for (const auto& lc : { LengthCase { 4095, 44100.0, false }, LengthCase { 4096, 44100.0, true },
                            LengthCase { 2048, 22050.0, true }, LengthCase { 0, 44100.0, false } })
    {
        SCOPED_TRACE (lc.samples);
        std::vector<float> audio ((size_t) lc.samples, 0.0f);
        if (! audio.empty())
            TestSignals::addKick (audio, 0.01);
        Analysis::Input input;
        input.mix = TestSignals::toBuffer (audio);
        input.sampleRate = lc.rate;
        Recorder recorder;
        // {} gives default Settings.
        const auto result = run (input, {}, recorder);
        if (! lc.analysed)
        {
            // A rejected mix stops after the first report, with only the summary set.
            expectFreshResult (result, "Audio too short to analyse");
            EXPECT_EQ (recorder.reports, reportsOf ({ { 0.02f, "Preparing audio" } }));
            continue;
        }
        // Both accepted cases end as 4096 mono samples at 44100 Hz, about 0.093 s.
        EXPECT_EQ (result.monoAudio.size(), (size_t) 4096);
        EXPECT_EQ (result.duration, 4096.0 / 44100.0);
        EXPECT_EQ (recorder.reports.back(), (Report { 1.0f, "Done" }));
    }

    // Rejected the same way as a too-short mix.
    Analysis::Input nothing; // no mix and no stems
    Recorder recorder;
    expectFreshResult (run (nothing, {}, recorder), "Audio too short to analyse");
}

TEST (AnalysisPipeline, NormalisesToPeakNinetyPercent)
{
    // One peak below 0.9 and one above, so normalisation both boosts (gain 1.8) and cuts (gain
    // 0.45).
    for (float peak : { 0.5f, 2.0f })
    {
        SCOPED_TRACE (peak);
        std::vector<float> audio (8192, 0.0f);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = 0.25f * peak * std::sin ((float) i * 0.05f);
        // This one sample sets the gain; the sine never exceeds 0.25 * peak.
        audio[3000] = peak;
        Analysis::Input input;
        input.mix = TestSignals::toBuffer (audio);
        const auto result = Analysis::analyse (input, settingsWith (false), neutralClassifier(), {}, {});
        const float gain = 0.9f / peak;
        ASSERT_EQ (result.monoAudio.size(), audio.size());
        for (size_t i = 0; i < audio.size(); i += 97)
            EXPECT_EQ (result.monoAudio[i], audio[i] * gain);
        EXPECT_FLOAT_EQ (result.monoAudio[3000], 0.9f);
    }
}

TEST (AnalysisPipeline, NonFiniteSamplesCountAsSilence)
{
    auto clean = loopWithReferences();
    auto poisoned = loopWithReferences();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both inputs are zeroed at three positions, then the poisoned one gets NaN, +inf or -inf
    // there in one or both channels; equal results show non-finite samples are read as 0 in the
    // mix and in references alike.
    for (int at : { 100, 20000, 50000 })
    {
        clean.mix.setSample (0, at, 0.0f);
        clean.mix.setSample (1, at, 0.0f);
        poisoned.mix.setSample (0, at, at == 20000 ? inf : nan);
        poisoned.mix.setSample (1, at, at == 50000 ? -inf : 0.0f);
    }
    poisoned.references[0].buffer.setSample (0, 5, nan);
    clean.references[0].buffer.setSample (0, 5, 0.0f);

    const auto a = Analysis::analyse (clean, settingsWith (true), neutralClassifier(), {}, {});
    const auto b = Analysis::analyse (poisoned, settingsWith (true), neutralClassifier(), {}, {});
    expectSameResult (a, b);
    for (float v : b.monoAudio)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (AnalysisPipeline, ShortAndSilentReferencesAreIgnored)
{
    struct RefCase
    {
        int samples;
        float level;
        bool used;
    };
    // 512 samples is the shortest reference used, and a level between 5e-6 and 2e-5 divides silent
    // from usable; the first 20 samples stay zero.
    for (const auto& rc : { RefCase { 511, 0.5f, false }, RefCase { 512, 0.5f, true }, RefCase { 4000, 5e-6f, false },
                            RefCase { 4000, 2e-5f, true } })
    {
        SCOPED_TRACE (rc.samples);
        std::vector<float> audio ((size_t) rc.samples, 0.0f);
        for (int i = 20; i < rc.samples; ++i)
            audio[(size_t) i] = rc.level * std::sin ((float) i * 0.3f);
        auto input = loopInput (1);
        input.references = { { TestSignals::toBuffer (audio), 44100.0, snare } };
        const auto result = Analysis::analyse (input, settingsWith (true), neutralClassifier(), {}, {});
        EXPECT_EQ (result.laneHasReference[snare], rc.used);
        if (! rc.used)
            EXPECT_EQ (result.laneStat[snare], 0);
    }
}

TEST (AnalysisPipeline, StemsAreAnalysedOneByOne)
{
    auto input = stemsInput (2);
    // A stem that converts to fewer than 4096 samples adds nothing, but is still reported.
    input.stems.push_back ({ TestSignals::toBuffer (std::vector<float> (3000, 0.1f)), 44100.0, "short.wav", snare });
    Recorder recorder;
    const auto result = run (input, {}, recorder);

    // Expected mono is every stem's mono summed sample by sample, the short stem over its first
    // 3000 samples too; onsets count only stems of at least 4096 samples, and must match what the
    // pipeline finds.
    std::vector<float> sum (88200, 0.0f);
    int onsets = 0;
    for (size_t k = 0; k < input.stems.size(); ++k)
    {
        const auto mono = Dsp::toMono (input.stems[k].buffer);
        for (size_t i = 0; i < mono.size(); ++i)
            sum[i] += mono[i];
        if (mono.size() >= 4096)
            onsets += (int) Onset::detect (mono.data(), (int) mono.size(), { 0.6f, 40.0f }).events.size();
    }
    // Largest absolute value of the sum; sample 30000 must be scaled by the gain that puts it at
    // 0.9.
    const float peak = std::abs (*std::max_element (sum.begin(), sum.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    ASSERT_EQ (result.monoAudio.size(), sum.size());
    EXPECT_FLOAT_EQ (result.monoAudio[30000], sum[30000] * (0.9f / peak));
    // 88200 samples at 44100 Hz.
    EXPECT_EQ (result.duration, 2.0);
    EXPECT_FALSE (result.separated);
    EXPECT_EQ (result.onsetCount, onsets);
    EXPECT_EQ ((int) result.hits.size(), onsets); // nothing is merged for stems
    // Preparing, onsets, one report for each of the three stems, finalising and done.
    EXPECT_EQ (recorder.reports.size(), (size_t) 7);

    int hinted = 0;
    for (const auto& hit : result.hits)
    {
        EXPECT_FALSE (hit.user);
        EXPECT_EQ (hit.clarity, 1.0f);
        // Hinted kick hits bypass the classifier: fixed confidence 0.95, no runner-up probability,
        // never flagged.
        if (hit.suggestion == kick)
        {
            ++hinted;
            EXPECT_EQ (hit.confidence, 0.95f);
            EXPECT_EQ (hit.runnerUpProb, 0.0f);
            EXPECT_FALSE (hit.flagged);
            EXPECT_EQ (hit.inst, kick);
        }
        else
        {
            // Unhinted stems are classified: the empty classifier is never sure.
            EXPECT_EQ (hit.suggestion, other);
            EXPECT_TRUE (hit.flagged);
        }
    }
    // Stem 0 has four kicks, so at least four hinted hits.
    EXPECT_GE (hinted, 4);
}

// A classifier that knows the loop's lone kicks and lone hats, as the built-in one knows real
// drums: the first pass then names both lanes somewhere in the loop.
KnnClassifier kickHatClassifier (const TestSignals::Loop& loop)
{
    // The same detector parameters as the stem test.
    const auto detection = Onset::detect (loop.audio.data(), (int) loop.audio.size(), { 0.6f, 40.0f });
    const auto& events = detection.events;
    const Features::Context context (loop.audio.data(), (int) loop.audio.size());
    // True when t lies within 20 ms of any listed time.
    const auto near = [] (const std::vector<double>& times, double t)
    {
        return std::any_of (times.begin(), times.end(), [t] (double x) { return std::abs (x - t) < 0.02; });
    };
    KnnClassifier classifier;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const double t = events[i].time;
        if (near (loop.kickTimes, t) == near (loop.hatTimes, t))
            continue; // both or neither: not a lone hit
        const int start = (int) std::lround (t * 44100.0);
        // Features span up to the next onset less 44 samples (1 ms at 44100 Hz), or 11025 samples
        // for the last onset; e.g. onsets at 0.25 s and 0.5 s give 11025 - 44 = 10981 samples.
        const int len = i + 1 < events.size() ? (int) ((events[i + 1].time - t) * 44100.0) - 44 : 11025;
        // Labelled kick when near a kick time, otherwise hatC, each with weight 1.0.
        classifier.add (Features::extract (context, start, len), near (loop.kickTimes, t) ? kick : hatC, 1.0f);
    }
    // Called once, after every example is added.
    classifier.fit();
    return classifier;
}

TEST (AnalysisPipeline, KickAndHatAtOneOnsetGiveTwoHits)
{
    const auto loop = TestSignals::kickHatLoop (4.0);
    Analysis::Input input;
    input.mix = TestSignals::toBuffer (loop.audio);
    input.references = { referenceOf (kick), referenceOf (hatC) };
    const auto result = Analysis::analyse (input, settingsWith (true), kickHatClassifier (loop), {}, {});
    ASSERT_TRUE (result.separated);
    // Both referenced lanes are marked -1.
    EXPECT_EQ (result.laneStat[kick], -1);
    EXPECT_EQ (result.laneStat[hatC], -1);

    // Beats 1 and 3 hold a kick and a hat together (the loop's first frame has nothing before it
    // to rise from, so its onset is left out).
    for (double t : { 1.0, 2.0, 3.0 })
    {
        SCOPED_TRACE (t);
        bool kickThere = false, hatThere = false;
        // Looks for a kick-suggested and a hat-suggested hit within 20 ms of each whole second.
        for (const auto& hit : result.hits)
            if (std::abs (hit.time - t) < 0.02)
            {
                kickThere |= hit.suggestion == kick;
                hatThere |= hit.suggestion == hatC;
            }
        EXPECT_TRUE (kickThere);
        EXPECT_TRUE (hatThere);
    }
    // Lanes with a reference get full-length rebuilt streams; every other lane stays empty.
    EXPECT_EQ (result.laneStreams[kick].size(), loop.audio.size());
    EXPECT_EQ (result.laneStreams[hatC].size(), loop.audio.size());
    for (int lane = 0; lane < kNumInst; ++lane)
        if (lane != kick && lane != hatC)
            EXPECT_TRUE (result.laneStreams[(size_t) lane].empty());
}

TEST (AnalysisPipeline, ReferencesAloneInventNoHits)
{
    // The empty classifier names no lane anywhere in the loop: references for lanes the loop
    // does not show give templates but no hits on their lanes.
    auto input = loopWithReferences();
    input.references.push_back (referenceOf (snare));
    const auto result = Analysis::analyse (input, settingsWith (true), neutralClassifier(), {}, {});
    ASSERT_TRUE (result.separated);
    // The snare lane is marked -1 even though no hit is ever given to it.
    EXPECT_EQ (result.laneStat[snare], -1);
    EXPECT_FALSE (result.hits.empty());
    for (const auto& hit : result.hits)
        EXPECT_EQ (hit.suggestion, other) << hit.time;
}

TEST (AnalysisPipeline, RepeatedAnalysisGivesIdenticalResults)
{
    const auto input = loopWithReferences();
    const auto a = Analysis::analyse (input, settingsWith (true), neutralClassifier(), {}, {});
    const auto b = Analysis::analyse (input, settingsWith (true), neutralClassifier(), {}, {});
    EXPECT_TRUE (a.separated);
    // Exact equality: two runs on the same input must agree in every field.
    expectSameResult (a, b);
}

TEST (AnalysisPipeline, HostileInputsGiveFiniteResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Hostile
    {
        const char* name;
        std::vector<float> audio;
        double rate;
    };
    // Silence, all NaN, a loop scaled by 1e30 played at 96000 Hz, and a loop at a fractional rate
    // of 11025.5 Hz.
    std::vector<Hostile> cases {
        { "silence", std::vector<float> (44100, 0.0f), 44100.0 },
        { "all NaN", std::vector<float> (44100, nan), 44100.0 },
        { "huge", TestSignals::kickHatLoop (1.0).audio, 96000.0 },
        { "odd rate", TestSignals::kickHatLoop (1.0).audio, 11025.5 },
    };
    // 1e30 keeps values below float's maximum of about 3.4e38, so the input stays finite while far
    // beyond full scale.
    for (auto& v : cases[2].audio)
        v *= 1e30f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Analysis::Input input;
        input.mix = TestSignals::toBuffer (c.audio, 2);
        input.sampleRate = c.rate;
        const auto result = Analysis::analyse (input, settingsWith (true), neutralClassifier(), {}, {});
        for (float v : result.monoAudio)
            ASSERT_TRUE (std::isfinite (v));
        for (const auto& hit : result.hits)
        {
            // Velocities must stay finite and within 0.05 to 1.
            EXPECT_TRUE (std::isfinite (hit.velocity) && hit.velocity >= 0.05f && hit.velocity <= 1.0f);
            EXPECT_TRUE (std::isfinite (hit.confidence));
        }
        EXPECT_TRUE (std::isfinite (result.bpm));
        // Sample 100 is zero or NaN only in the silent and NaN cases, which must find nothing;
        // rfind at position 0 returning 0 means the summary starts with the zero-count prefix.
        if (c.audio[100] == 0.0f || std::isnan (c.audio[100]))
        {
            EXPECT_TRUE (result.hits.empty());
            EXPECT_EQ (result.summary.toStdString().rfind ("0 hits \xc2\xb7 0 instruments \xc2\xb7 0 flagged \xc2\xb7 ", 0), 0u);
        }
    }
}
