// Onset and tempo accuracy on drum loops synthesised with the project's own drum synth, with
// known hit times: kick/snare/hat/percussion patterns at 70-180 BPM with ghost notes, flams and
// instruments struck together. Prints onset F-measure at +-25 ms and +-50 ms, timing errors, and
// tempo accuracy with octave and dotted errors counted apart.
//
//   tolvo_eval_onset [loops] [--verbose]

#include "analysis/Dsp.h"
#include "analysis/Onset.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Rate for rendering hits and loop audio, and for converting hit times to sample offsets.
constexpr double kRate = 44100.0;
constexpr double kGroupWindow = 0.025;   // hits this close count as one onset, as the detector groups them

// One struck instrument: time in seconds from the loop start, and velocity already clamped to
// 0.05–1 by makeLoop's add.
struct Hit
{
    double time;
    Inst lane;
    float velocity;
};

// After makeLoop, hits are sorted by time and audio is mono, scaled so its peak is 0.9.
struct Loop
{
    double bpm = 120.0;
    double beats = 8.0;
    std::vector<Hit> hits;
    std::vector<float> audio;
};

// Renders are cached per lane, velocity step and seed: the synth is deterministic.
const std::vector<float>& renderHit (Inst lane, float velocity, std::uint32_t seed)
{
    // Kept for the whole run. Velocity is rounded to hundredths, so 0.853 and 0.849 share step 85,
    // and a lane has at most 96 entries (steps 5 to 100), each one second long.
    static std::map<std::tuple<int, int, std::uint32_t>, std::vector<float>> cache;
    const int step = (int) std::lround (velocity * 100.0f);
    auto key = std::make_tuple ((int) lane, step, seed);
    auto it = cache.find (key);
    if (it == cache.end())
        it = cache.emplace (key, Synth::render (Synth::classDefault (lane), kRate, (int) kRate, (float) step / 100.0f, 0.0f, seed)).first;
    return it->second;
}

// Two bars of sixteenths in a style picked by the generator.
Loop makeLoop (Dsp::Rng& rng, double bpm)
{
    Loop loop;
    loop.bpm = bpm;
    loop.beats = 8.0;
    // One sixteenth in seconds, e.g. 0.125 s at 120 BPM.
    const double sixteenth = 60.0 / bpm / 4.0;
    // Two bars of 4/4 give 32 steps.
    const int steps = (int) loop.beats * 4;

    auto add = [&] (int step, Inst lane, float velocity, double offset = 0.0)
    {
        loop.hits.push_back ({ step * sixteenth + offset, lane, std::clamp (velocity, 0.05f, 1.0f) });
    };
    // Every call draws from rng, which main shares across all loops. Any change in the number of
    // draws here shifts every later loop.
    auto jitter = [&] (float base, float spread) { return base + spread * (rng.uniform() * 2.0f - 1.0f); };

    // Style choices are drawn once per loop, before the steps.
    const bool sixteenthHats = rng.uniform() < 0.4f;
    const bool useRide = rng.uniform() < 0.2f;
    const bool clapBackbeat = rng.uniform() < 0.25f;
    const Inst percussion[] = { tomL, tomH, conga, bongo, cowbell, rim, clave, tamb, shaker };
    const Inst perc = percussion[rng.nextU32() % 9];

    for (int s = 0; s < steps; ++s)
    {
        const int inBar = s % 16;
        // Kick on the downbeats, plus some syncopation.
        if (inBar == 0 || inBar == 8 || (inBar % 2 == 0 && rng.uniform() < 0.15f) || (inBar % 2 == 1 && rng.uniform() < 0.06f))
            add (s, kick, jitter (0.9f, 0.1f));
        // Backbeat, sometimes with a flam (a grace note 12-20 ms early) or a clap on top.
        if (inBar == 4 || inBar == 12)
        {
            // With clapBackbeat, the main backbeat is a clap for the whole loop, otherwise a
            // snare.
            add (s, clapBackbeat ? clap : snare, jitter (0.85f, 0.1f));
            if (rng.uniform() < 0.15f)
                add (s, snare, jitter (0.35f, 0.05f), -(0.012 + 0.008 * rng.uniform()));
        }
        // Ghost notes.
        else if (rng.uniform() < 0.12f)
            add (s, snare, jitter (0.25f, 0.07f));
        // Hats (or ride) on eighths or sixteenths, accents on the beat, an open hat now and then.
        if (sixteenthHats || s % 2 == 0)
        {
            // An open hat comes only on the last eighth of a bar, and never in a ride loop.
            const bool open = ! useRide && inBar == 14 && rng.uniform() < 0.5f;
            // Quarter-note steps (s % 4 == 0) get 0.75 ± 0.1, and the others 0.5 ± 0.1.
            add (s, useRide ? ride : (open ? hatO : hatC), jitter (s % 4 == 0 ? 0.75f : 0.5f, 0.1f));
        }
        // A percussion voice on scattered steps.
        if (rng.uniform() < 0.1f)
            add (s, perc, jitter (0.6f, 0.2f));
    }
    // A crash on the first downbeat of some loops.
    if (rng.uniform() < 0.2f)
        add (0, crash, 0.8f);

    // Sorting is required because referenceOnsets groups consecutive hits by time, and grace notes
    // were added after their later neighbours.
    std::sort (loop.hits.begin(), loop.hits.end(), [] (const Hit& a, const Hit& b) { return a.time < b.time; });
    // A flam's grace note before the first step would fall outside the loop.
    loop.hits.erase (std::remove_if (loop.hits.begin(), loop.hits.end(), [] (const Hit& h) { return h.time < 0.0; }),
                     loop.hits.end());

    // 8 beats at 120 BPM is 4 s, or 176 400 samples. Tails past the end are cut, not wrapped.
    const int length = (int) std::lround (loop.beats * 60.0 / bpm * kRate);
    loop.audio.assign ((size_t) length, 0.0f);
    for (const auto& h : loop.hits)
    {
        // The seed depends only on the lane, so every hit of a lane at one velocity step sounds
        // identical.
        const auto& sound = renderHit (h.lane, h.velocity, 1000u + (std::uint32_t) h.lane);
        const int start = (int) std::lround (h.time * kRate);
        for (size_t i = 0; i < sound.size() && start + (int) i < length; ++i)
            loop.audio[(size_t) start + i] += sound[i];
    }
    float peak = 0.0f;
    for (float v : loop.audio)
        peak = std::max (peak, std::abs (v));
    // Scaling to a peak of 0.9 keeps the mix below full scale. Silent audio is left unchanged.
    if (peak > 0.0f)
        for (auto& v : loop.audio)
            v *= 0.9f / peak;
    return loop;
}

// Reference onsets: hits within the grouping window of a group's first hit are one onset.
struct Reference
{
    double time;
    std::string lanes;   // the lanes struck, for the misses report
    float loudest;
};

// Input must be sorted by time. The window runs from a group's first hit, not from hit to hit:
// hits at 0.000, 0.020 and 0.040 s give onsets at 0.000 (two hits) and 0.040.
std::vector<Reference> referenceOnsets (const std::vector<Hit>& hits)
{
    std::vector<Reference> onsets;
    for (size_t i = 0; i < hits.size();)
    {
        Reference r { hits[i].time, {}, 0.0f };
        while (i < hits.size() && hits[i].time - r.time <= kGroupWindow)
        {
            // Lane keys from kTable are joined with + in time order, and that string is the
            // group's name in the misses report.
            r.lanes += (r.lanes.empty() ? "" : "+") + std::string (kTable[(size_t) hits[i].lane].key);
            r.loudest = std::max (r.loudest, hits[i].velocity);
            ++i;
        }
        onsets.push_back (r);
    }
    return onsets;
}

std::vector<double> times (const std::vector<Reference>& refs)
{
    std::vector<double> t;
    for (const auto& r : refs)
        t.push_back (r.time);
    return t;
}

struct Match
{
    int hits = 0, references = 0, detections = 0;
    std::vector<double> errors;   // detection - reference, seconds
};

// One-to-one matching: each reference takes the nearest free detection within the tolerance.
Match match (const std::vector<double>& refs, const std::vector<double>& dets, double tolerance)
{
    Match m;
    m.references = (int) refs.size();
    m.detections = (int) dets.size();
    std::vector<bool> used (dets.size(), false);
    // Greedy in reference order, so an earlier reference can take a later one's nearest detection.
    // With refs at 1.000 and 1.030 s, one detection at 1.020 and a 25 ms tolerance, the first
    // reference scores the only hit.
    for (double r : refs)
    {
        int best = -1;
        for (size_t j = 0; j < dets.size(); ++j)
            if (! used[j] && std::abs (dets[j] - r) <= tolerance && (best < 0 || std::abs (dets[j] - r) < std::abs (dets[(size_t) best] - r)))
                best = (int) j;
        if (best >= 0)
        {
            used[(size_t) best] = true;
            ++m.hits;
            // Signed: positive means the detection came late.
            m.errors.push_back (dets[(size_t) best] - r);
        }
    }
    return m;
}

void accumulate (Match& total, const Match& m)
{
    total.hits += m.hits;
    total.references += m.references;
    total.detections += m.detections;
    total.errors.insert (total.errors.end(), m.errors.begin(), m.errors.end());
}

// 2H/(R+D) equals the harmonic mean of precision and recall. For example, 90 hits with 100
// references and 95 detections give 180/195 ≈ 0.923. No references and no detections count as
// perfect.
double fMeasure (int hits, int refs, int dets)
{
    return refs + dets == 0 ? 1.0 : 2.0 * hits / (double) (refs + dets);
}

double quantile (std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    // Nearest rank on index round(q·(n-1)) of a sorted copy: with 21 values, q = 0.95 picks index
    // 19.
    return v[(size_t) std::lround (q * (double) (v.size() - 1))];
}

// Dotted errors: the beat taken as a dotted note of the true one or the reverse (3:2, 4:3).
enum class TempoOutcome { exact, close, doubled, halved, dotted, other };

TempoOutcome classifyTempo (double estimated, double truth)
{
    const double ratio = estimated / truth;
    // Tolerance is relative to the target ratio, so doubled accepts ratios from 1.92 to 2.08.
    auto near = [ratio] (double target, double tolerance) { return std::abs (ratio / target - 1.0) <= tolerance; };
    if (near (1.0, 0.005))
        return TempoOutcome::exact;
    // Tested after exact, so close means off by more than 0.5 % and at most 4 %. For example, 119
    // BPM for a true 120 is a ratio of 0.9917, which is close.
    if (near (1.0, 0.04))
        return TempoOutcome::close;
    if (near (2.0, 0.04))
        return TempoOutcome::doubled;
    if (near (0.5, 0.04))
        return TempoOutcome::halved;
    // Accepts 3:2, 2:3, 4:3 and 3:4. For example, 180 BPM for a true 120 is a ratio of 1.5.
    if (near (1.5, 0.04) || near (2.0 / 3.0, 0.04) || near (4.0 / 3.0, 0.04) || near (0.75, 0.04))
        return TempoOutcome::dotted;
    return TempoOutcome::other;
}

struct TempoTally
{
    int count = 0, exact = 0, close = 0, doubled = 0, halved = 0, dotted = 0, other = 0;

    void add (TempoOutcome o)
    {
        ++count;
        switch (o)
        {
            case TempoOutcome::exact:   ++exact; break;
            case TempoOutcome::close:   ++close; break;
            case TempoOutcome::doubled: ++doubled; break;
            case TempoOutcome::halved:  ++halved; break;
            case TempoOutcome::dotted:  ++dotted; break;
            case TempoOutcome::other:   ++other; break;
        }
    }

    void print (const char* label) const
    {
        // An empty tally prints 0 % instead of dividing by zero.
        auto pct = [this] (int n) { return count > 0 ? 100.0 * n / count : 0.0; };
        // The within-4 % figure adds the exact loops to the close ones.
        std::printf ("%-22s %3d loops: within 0.5%% %5.1f%%, within 4%% %5.1f%%, double %4.1f%%, half %4.1f%%, dotted %4.1f%%, other %4.1f%%\n",
                     label, count, pct (exact), pct (exact + close), pct (doubled), pct (halved), pct (dotted), pct (other));
    }
};

const char* outcomeName (TempoOutcome o)
{
    switch (o)
    {
        case TempoOutcome::exact:   return "ok";
        case TempoOutcome::close:   return "within 4%";
        case TempoOutcome::doubled: return "DOUBLE";
        case TempoOutcome::halved:  return "HALF";
        case TempoOutcome::dotted:  return "DOTTED";
        case TempoOutcome::other:   return "WRONG";
    }
    // Reached only for a value outside the enumerators.
    return "";
}
} // namespace

int main (int argc, char** argv)
{
    int loops = 200;
    bool verbose = false;
    // Any argument other than --verbose is read as the loop count. Text that is not a number reads
    // as 0 and becomes 1.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--verbose") == 0)
            verbose = true;
        else
            loops = std::max (1, std::atoi (argv[i]));
    }

    // Fixed seed, so every run generates the same loops and results compare across builds of the
    // detector.
    Dsp::Rng rng (0x5EEDF00DULL);
    Match total25, total50;
    TempoTally allTempos, coreTempos;
    std::map<std::string, int> missesByLanes;

    for (int n = 0; n < loops; ++n)
    {
        // Tempi spread evenly over 70-180 BPM, with a random offset inside each slot.
        const double bpm = 70.0 + 110.0 * ((double) n + rng.uniform()) / loops;
        const auto loop = makeLoop (rng, bpm);
        const auto references = referenceOnsets (loop.hits);
        const auto refs = times (references);

        const auto result = Onset::detect (loop.audio.data(), (int) loop.audio.size(), { 0.6f, 40.0f });
        std::vector<double> dets;
        for (const auto& e : result.events)
            dets.push_back (e.time);

        // The two tolerances are matched independently, so one detection can be a hit at both.
        const auto m25 = match (refs, dets, 0.025), m50 = match (refs, dets, 0.05);
        accumulate (total25, m25);
        accumulate (total50, m50);

        const double duration = (double) loop.audio.size() / kRate;
        const auto tempo = Onset::estimateTempo (result, duration, 0.0, 0.0);
        const auto outcome = classifyTempo (tempo.bpm, bpm);
        allTempos.add (outcome);
        // The core tally re-counts a subset of the loops already in allTempos.
        if (bpm >= 80.0 && bpm <= 150.0)
            coreTempos.add (outcome);

        for (const auto& r : references)
        {
            bool found = false;
            // Any detection within 50 ms counts here, without match's one-to-one rule. A detection
            // near two references clears both, so the misses can be fewer than references minus
            // hits at +-50 ms.
            for (double d : dets)
                found = found || std::abs (d - r.time) <= 0.05;
            if (! found)
            {
                ++missesByLanes[r.lanes];
                if (verbose)
                    std::printf ("    missed %7.3f s  %s (velocity %.2f)\n", r.time, r.lanes.c_str(), r.loudest);
            }
        }
        if (verbose)
            std::printf ("loop %2d  %6.2f BPM -> %7.2f (%s, conf %.2f, %.2f beats)  onsets %3zu ref %3zu det, F25 %.3f\n",
                         n, bpm, tempo.bpm, outcomeName (outcome), tempo.confidence, tempo.loopBeats, refs.size(), dets.size(),
                         fMeasure (m25.hits, m25.references, m25.detections));
    }

    std::vector<double> absErrors;
    double meanSigned = 0.0;
    for (double e : total50.errors)
    {
        absErrors.push_back (std::abs (e));
        meanSigned += e;
    }
    // Positive means detections are late on average. max(1, ...) leaves 0 when nothing matched.
    meanSigned /= std::max<size_t> (1, total50.errors.size());

    // Reference and detection totals are the same at both tolerances, so total25's are printed.
    std::printf ("Onsets over %d loops: %d reference onsets, %d detections\n", loops, total25.references, total25.detections);
    for (const auto* m : { &total25, &total50 })
    {
        const double precision = m->detections > 0 ? m->hits / (double) m->detections : 0.0;
        const double recall = m->references > 0 ? m->hits / (double) m->references : 0.0;
        std::printf ("  +-%2d ms: F %.4f (precision %.4f, recall %.4f)\n", m == &total25 ? 25 : 50,
                     fMeasure (m->hits, m->references, m->detections), precision, recall);
    }
    std::printf ("  timing error (matched at +-50 ms): median %.2f ms, 95th percentile %.2f ms, mean signed %+.2f ms\n",
                 1000.0 * quantile (absErrors, 0.5), 1000.0 * quantile (absErrors, 0.95), 1000.0 * meanSigned);
    std::vector<std::pair<int, std::string>> misses;
    for (const auto& [lanes, count] : missesByLanes)
        misses.emplace_back (count, lanes);
    // Sorting through reverse iterators orders the pairs by count, descending, and ties by lane
    // string, descending.
    std::sort (misses.rbegin(), misses.rend());
    std::printf ("  missed onsets (no detection within 50 ms) by lanes struck:");
    for (size_t i = 0; i < misses.size() && i < 8; ++i)
        std::printf (" %s %d%s", misses[i].second.c_str(), misses[i].first, i + 1 < std::min<size_t> (misses.size(), 8) ? "," : "");
    std::printf ("\n");
    allTempos.print ("Tempo, 70-180 BPM:");
    coreTempos.print ("Tempo, 80-150 BPM:");
    return 0;
}
