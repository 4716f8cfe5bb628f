// Lane accuracy of the analysis with reference one-shots, on loops synthesised with the project's
// own drum synth. Every loop has a kit of its own (a random variant of every lane's patch) and
// plays only a few of its lanes; a reference is that kit's patch rendered alone, struck with a
// seed of its own, as a user drops a kit's one-shots. Each loop is analysed without references,
// with references for every lane of the kit, and with references for the lanes that play only.
// Prints, per case: hits against true hits, the share of hits on lanes that do not play, and the
// lane precision, recall and F-measure of the hits as they play and export (their `inst`, matched
// one to one to a true hit of the same lane within 30 ms).
//
//   tolvo_eval_refs [loops] [--seed N] [--verbose]
//   tolvo_eval_refs [loops] [--seed N] --digest   one line per loop and setting without references:
//                                                  a hash of every hit, to compare two builds

#include "analysis/AnalysisEngine.h"
#include "analysis/Dsp.h"
#include "analysis/TrainingCorpus.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"
#include "sound/SynthPatch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kMatchWindow = 0.03;
constexpr int kKitLanes = (int) other; // every lane but other has a sound in a kit

struct TrueHit
{
    double time;
    Inst lane;
    float velocity;
};

struct Loop
{
    double bpm = 120.0;
    std::vector<TrueHit> hits;
    std::vector<float> audio;
    std::array<bool, kNumInst> plays {};
    std::vector<Synth::PatchValues> kit; // one patch per kit lane
};

// Two bars of sixteenths: a kick, a backbeat, a time-keeper and up to two percussion lanes.
Loop makeLoop (Dsp::Rng& rng, double bpm)
{
    Loop loop;
    loop.bpm = bpm;
    for (int lane = 0; lane < kKitLanes; ++lane)
        loop.kit.push_back (Synth::randomVariant ((Inst) lane, rng));

    const double sixteenth = 60.0 / bpm / 4.0;
    auto add = [&] (int step, Inst lane, float velocity)
    {
        loop.hits.push_back ({ step * sixteenth, lane, std::clamp (velocity, 0.1f, 1.0f) });
        loop.plays[(size_t) lane] = true;
    };
    auto jitter = [&] (float base, float spread) { return base + spread * (rng.uniform() * 2.0f - 1.0f); };

    const float backbeatDraw = rng.uniform();
    const Inst backbeat = backbeatDraw < 0.7f ? snare : backbeatDraw < 0.85f ? clap : rim;
    const float keeperDraw = rng.uniform();
    const Inst keeper = keeperDraw < 0.6f ? hatC : keeperDraw < 0.75f ? ride : keeperDraw < 0.9f ? shaker : tamb;
    const bool sixteenths = rng.uniform() < 0.35f;
    const bool openHats = keeper == hatC && rng.uniform() < 0.5f;
    const Inst percussion[] = { tomL, tomM, tomH, cowbell, clave, conga, bongo, doum, tek, crash };
    std::vector<Inst> extra;
    const int extras = (int) (rng.nextU32() % 3);
    while ((int) extra.size() < extras)
    {
        const Inst lane = percussion[rng.nextU32() % 10];
        if (std::find (extra.begin(), extra.end(), lane) == extra.end())
            extra.push_back (lane);
    }

    for (int s = 0; s < 32; ++s)
    {
        const int inBar = s % 16;
        if (inBar == 0 || inBar == 8 || (inBar % 2 == 0 && rng.uniform() < 0.2f))
            add (s, kick, jitter (0.85f, 0.15f));
        if (inBar == 4 || inBar == 12)
            add (s, backbeat, jitter (0.85f, 0.1f));
        else if (backbeat == snare && rng.uniform() < 0.08f)
            add (s, snare, jitter (0.3f, 0.08f));
        if (sixteenths || s % 2 == 0)
            add (s, openHats && inBar == 14 ? hatO : keeper, jitter (s % 4 == 0 ? 0.75f : 0.5f, 0.1f));
        for (Inst lane : extra)
            if (lane == crash ? s == 0 : rng.uniform() < 0.12f)
                add (s, lane, jitter (0.65f, 0.2f));
    }
    std::sort (loop.hits.begin(), loop.hits.end(), [] (const TrueHit& a, const TrueHit& b) { return a.time < b.time; });

    const int length = (int) std::lround (8.0 * 60.0 / bpm * kRate);
    loop.audio.assign ((size_t) length, 0.0f);
    std::uint32_t seed = 1;
    for (const auto& h : loop.hits)
    {
        const int start = (int) std::lround (h.time * kRate);
        const auto sound = Synth::render (loop.kit[(size_t) h.lane], kRate, std::min (length - start, (int) kRate),
                                          h.velocity, 0.0f, seed++);
        for (size_t i = 0; i < sound.size(); ++i)
            loop.audio[(size_t) start + i] += sound[i];
    }
    return loop;
}

// The kit's one-shot of a lane, as a user's sample: struck hard on its own, from its first sample.
Analysis::Reference referenceOf (const Loop& loop, Inst lane)
{
    auto sound = Synth::render (loop.kit[(size_t) lane], kRate, (int) kRate, 0.9f, 0.0f, 777u + (std::uint32_t) lane);
    // A sample file ends where its sound does.
    size_t end = sound.size();
    while (end > 512 && std::abs (sound[end - 1]) < 1e-4f)
        --end;
    sound.resize (end);
    juce::AudioBuffer<float> buffer (1, (int) sound.size());
    buffer.copyFrom (0, 0, sound.data(), (int) sound.size());
    return { buffer, kRate, lane };
}

struct Tally
{
    double seconds = 0.0; // analysis wall time
    int loops = 0, truth = 0, hits = 0, offLane = 0, silentLanes = 0, flagged = 0, matched = 0;
    std::array<int, kNumInst> truthOf {}, hitsOf {}, matchedOf {}, silentOf {};

    void add (const Loop& loop, const Analysis::Result& result)
    {
        ++loops;
        truth += (int) loop.hits.size();
        hits += (int) result.hits.size();
        for (const auto& t : loop.hits)
            ++truthOf[(size_t) t.lane];
        std::vector<bool> used (result.hits.size(), false);
        for (const auto& h : result.hits)
        {
            offLane += loop.plays[(size_t) h.inst] ? 0 : 1;
            silentLanes += loop.plays[(size_t) h.inst] || h.inst == other ? 0 : 1;
            flagged += h.flagged ? 1 : 0;
            ++hitsOf[(size_t) h.inst];
            silentOf[(size_t) h.inst] += loop.plays[(size_t) h.inst] ? 0 : 1;
        }
        // One to one: every true hit takes the nearest free hit of its lane.
        for (const auto& t : loop.hits)
        {
            int best = -1;
            for (size_t j = 0; j < result.hits.size(); ++j)
            {
                const auto& h = result.hits[j];
                const double d = std::abs (h.time - t.time);
                if (! used[j] && h.inst == t.lane && d <= kMatchWindow
                    && (best < 0 || d < std::abs (result.hits[(size_t) best].time - t.time)))
                    best = (int) j;
            }
            if (best >= 0)
            {
                used[(size_t) best] = true;
                ++matched;
                ++matchedOf[(size_t) t.lane];
            }
        }
    }

    double precision() const { return hits > 0 ? (double) matched / hits : 0.0; }
    double recall() const { return truth > 0 ? (double) matched / truth : 0.0; }
    double f() const { return truth + hits > 0 ? 2.0 * matched / (double) (truth + hits) : 0.0; }

    void printRow (const char* name) const
    {
        const auto share = [this] (int n) { return hits > 0 ? 100.0 * n / hits : 0.0; };
        std::printf ("| %-22s | %5d | %5d | %5.2f | %5d (%4.1f %%) | %5d (%4.1f %%) | %4.1f %% | %5.3f | %5.3f | %5.3f |\n", name,
                     truth, hits, truth > 0 ? (double) hits / truth : 0.0, offLane, share (offLane), silentLanes,
                     share (silentLanes), share (flagged), precision(), recall(), f());
    }

    void printLanes() const
    {
        std::printf ("    lane      true   hits  matched  silent\n");
        for (int l = 0; l < kNumInst; ++l)
            if (truthOf[(size_t) l] + hitsOf[(size_t) l] > 0)
                std::printf ("    %-8s %5d  %5d  %5d  %5d\n", kTable[(size_t) l].key, truthOf[(size_t) l], hitsOf[(size_t) l],
                             matchedOf[(size_t) l], silentOf[(size_t) l]);
    }
};

std::uint64_t mixBits (std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

template <typename T>
std::uint64_t bitsOf (T value)
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (T));
    return bits;
}

std::uint64_t digestOf (const Analysis::Result& r)
{
    std::uint64_t h = 0;
    for (const auto& hit : r.hits)
    {
        for (auto v : { bitsOf (hit.id), bitsOf (hit.time), bitsOf (hit.velocity), bitsOf (hit.inst), bitsOf (hit.suggestion),
                        bitsOf (hit.runnerUp), bitsOf (hit.confidence), bitsOf (hit.runnerUpProb), bitsOf (hit.clarity),
                        bitsOf (hit.strength), bitsOf (hit.flagged), bitsOf (hit.user) })
            h = mixBits (h, v);
        for (float f : hit.features)
            h = mixBits (h, bitsOf (f));
    }
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        h = mixBits (h, bitsOf (r.laneStat[(size_t) lane]));
        for (float v : r.laneStreams[(size_t) lane])
            h = mixBits (h, bitsOf (v));
    }
    h = mixBits (h, bitsOf (r.bpm));
    h = mixBits (h, bitsOf (r.separated));
    return h;
}
} // namespace

int main (int argc, char** argv)
{
    int loops = 30;
    std::uint64_t seed = 0;
    bool verbose = false, digest = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--verbose") == 0)
            verbose = true;
        else if (std::strcmp (argv[i], "--digest") == 0)
            digest = true;
        else if (std::strcmp (argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::strtoull (argv[++i], nullptr, 10);
        else
            loops = std::max (1, std::atoi (argv[i]));
    }

    const auto classifier = TrainingCorpus::shared();
    Dsp::Rng rng (0xC0FFEE5EEDull + seed * 0x9E3779B97F4A7C15ull); // never the generator's stuck state 0
    const char* names[] = { "no references", "references, all lanes", "references, playing" };
    std::array<Tally, 3> tallies;

    for (int n = 0; n < loops; ++n)
    {
        const double bpm = 80.0 + 90.0 * ((double) n + rng.uniform()) / loops;
        const auto loop = makeLoop (rng, bpm);
        Analysis::Input input;
        input.mix = juce::AudioBuffer<float> (1, (int) loop.audio.size());
        input.mix.copyFrom (0, 0, loop.audio.data(), (int) loop.audio.size());
        input.sampleRate = kRate;

        if (digest)
        {
            for (bool separate : { true, false })
            {
                Analysis::Settings settings;
                settings.separate = separate;
                const auto result = Analysis::analyse (input, settings, *classifier, {}, {});
                std::printf ("loop %2d %s %016llx %zu hits\n", n, separate ? "sep  " : "nosep",
                             (unsigned long long) digestOf (result), result.hits.size());
            }
            continue;
        }

        std::string lanes;
        for (int lane = 0; lane < kNumInst; ++lane)
            if (loop.plays[(size_t) lane])
                lanes += std::string (lanes.empty() ? "" : "+") + kTable[(size_t) lane].key;
        for (int c = 0; c < 3; ++c)
        {
            input.references.clear();
            for (int lane = 0; lane < kKitLanes && c > 0; ++lane)
                if (c == 1 || loop.plays[(size_t) lane])
                    input.references.push_back (referenceOf (loop, (Inst) lane));
            const auto t0 = std::chrono::steady_clock::now();
            const auto result = Analysis::analyse (input, Analysis::Settings(), *classifier, {}, {});
            tallies[(size_t) c].seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            Tally one;
            one.add (loop, result);
            tallies[(size_t) c].add (loop, result);
            if (verbose)
                std::printf ("loop %2d %6.1f BPM %-32s %-22s true %3d hits %3d off-lane %3d F %.3f\n", n, bpm, lanes.c_str(),
                             names[c], one.truth, one.hits, one.offLane, one.f());
        }
    }
    if (digest)
        return 0;

    std::printf ("%d synthesised loops, 80-170 BPM, separation on; hits matched to true hits of their lane within %.0f ms\n",
                 loops, kMatchWindow * 1000.0);
    std::printf ("off-lane: hits whose lane does not play in the loop (flagged hits, on other, included);\n"
                 "silent lanes: of those, the hits on a lane of the kit that does not play\n");
    std::printf ("| %-22s | %5s | %5s | %5s | %-14s | %-14s | %6s | %5s | %5s | %5s |\n", "case", "true", "hits", "ratio",
                 "off-lane", "silent lanes", "flagd", "prec", "rec", "F");
    std::printf ("|%s|\n", std::string (117, '-').c_str());
    for (int c = 0; c < 3; ++c)
        tallies[(size_t) c].printRow (names[c]);
    std::printf ("mean analysis time:");
    for (int c = 0; c < 3; ++c)
        std::printf (" %s %.0f ms%s", names[c], 1000.0 * tallies[(size_t) c].seconds / std::max (1, tallies[(size_t) c].loops),
                     c < 2 ? "," : "\n");
    if (verbose)
        for (int c = 0; c < 3; ++c)
        {
            std::printf ("%s:\n", names[c]);
            tallies[(size_t) c].printLanes();
        }
    return 0;
}
