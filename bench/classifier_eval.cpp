// Accuracy of the built-in classifier: held-out synthesised hits made with other seeds (top-1 and
// top-2 per lane, clean and roughened separately, the most common confusions) and leave-one-out
// over the corpus itself. Also times the first build as the first analysis sees it.
//
// Usage: tolvo_eval_classifier [examples per lane per seed]   (default 60)

#include "analysis/TrainingCorpus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t0)
{
    return std::chrono::duration<double> (Clock::now() - t0).count();
}

// Counts of hits and correct guesses; top2 also counts hits already right at top-1, so top2 is
// never below top1.
struct Tally
{
    int total = 0, top1 = 0, top2 = 0;
    void add (bool first, bool second)
    {
        ++total;
        top1 += first ? 1 : 0;
        top2 += (first || second) ? 1 : 0;
    }
    // Percentage of total; 0 for an empty tally rather than a division by zero.
    double pct (int v) const { return total > 0 ? 100.0 * v / total : 0.0; }
};

// Gathers predictions per lane, overall, and split by whether the example was augmented.
struct Report
{
    std::array<Tally, kNumInst> perLane;
    Tally all, clean, rough;
    std::map<std::pair<int, int>, int> confusions;   // (true lane, predicted lane) -> count

    void add (Inst truth, const KnnClassifier::Prediction& p, bool augmented)
    {
        const bool first = p.best == truth;
        const bool second = p.second == truth;
        perLane[(size_t) truth].add (first, second);
        all.add (first, second);
        (augmented ? rough : clean).add (first, second);
        // Only top-1 misses become confusions, keyed by true and predicted lane.
        if (! first)
            ++confusions[{ (int) truth, (int) p.best }];
    }

    void print (const char* title) const
    {
        std::printf ("\n== %s ==\n", title);
        std::printf ("all: %d hits, top-1 %.1f %%, top-2 %.1f %%\n", all.total, all.pct (all.top1), all.pct (all.top2));
        // Leave-one-out always passes augmented as false, so this split is printed only for the
        // held-out report.
        if (clean.total > 0 && rough.total > 0)
            std::printf ("clean: top-1 %.1f %% (%d)   roughened: top-1 %.1f %% (%d)\n",
                         clean.pct (clean.top1), clean.total, rough.pct (rough.top1), rough.total);
        std::printf ("%-8s %6s %7s %7s\n", "lane", "hits", "top-1", "top-2");
        // Lanes with no examples are left out of the table.
        for (int l = 0; l < kNumInst; ++l)
        {
            const auto& t = perLane[(size_t) l];
            if (t.total > 0)
                std::printf ("%-8s %6d %6.1f%% %6.1f%%\n", kTable[(size_t) l].key, t.total, t.pct (t.top1), t.pct (t.top2));
        }
        std::vector<std::pair<int, std::pair<int, int>>> sorted;
        for (const auto& [key, count] : confusions)
            sorted.push_back ({ count, key });
        // Reverse iterators sort (count, (true, predicted)) descending, so ties go to higher lane
        // indices; at most 12 are printed.
        std::sort (sorted.rbegin(), sorted.rend());
        std::printf ("most common confusions (true -> predicted: count):\n");
        for (size_t i = 0; i < std::min<size_t> (sorted.size(), 12); ++i)
            std::printf ("  %s -> %s: %d\n", kTable[(size_t) sorted[i].second.first].key,
                         kTable[(size_t) sorted[i].second.second].key, sorted[i].first);
    }
};

} // namespace

int main (int argc, char** argv)
{
    // A non-numeric argument reads as 0 through atoi and is raised to 1.
    const int perLane = argc > 1 ? std::max (1, std::atoi (argv[1])) : 60;
    // hardware_concurrency may report 0; at least one thread is used.
    const int threads = (int) std::max (1u, std::thread::hardware_concurrency());

    auto t0 = Clock::now();
    // The first shared() call builds the corpus, so this times the build as the first analysis
    // pays it.
    const auto classifier = TrainingCorpus::shared();
    std::printf ("first TrainingCorpus::shared(): %.3f s wall on %d threads (includes the default patch table)\n",
                 secondsSince (t0), threads);
    t0 = Clock::now();
    // A second full build, timed after the default patches exist, for comparison with the first.
    const auto again = TrainingCorpus::build (threads);
    std::printf ("second build, default patches ready: %.3f s wall\n", secondsSince (t0));
    std::printf ("items %zu, distScale %.4f\n", classifier->items.size(), (double) classifier->distScale);

    Report heldOut;
    // Entry b names bit b of an example's roughening mask.
    const char* roughNames[6] = { "earlier hit", "simultaneous hit", "following hit", "tilt", "room", "noise" };
    // withRough counts an example under every bit it carries; onlyRough only when that bit is the
    // sole one, so roughening 0b101 adds to withRough[0] and withRough[2] and to no onlyRough.
    std::array<Tally, 6> withRough, onlyRough;
    for (std::uint64_t seed : { 0x1234567ull, 0x9E3779B97F4A7C15ull, 0x5DEECE66Dull })
        for (const auto& ex : TrainingCorpus::makeLabelledSet (seed, perLane, threads))
        {
            const auto p = classifier->classify (ex.features);
            heldOut.add (ex.inst, p, ex.augmented);
            for (unsigned b = 0; b < 6; ++b)
                if ((ex.roughening & (1u << b)) != 0)
                {
                    withRough[b].add (p.best == ex.inst, p.second == ex.inst);
                    if (ex.roughening == (1u << b))
                        onlyRough[b].add (p.best == ex.inst, p.second == ex.inst);
                }
        }
    heldOut.print ("held-out examples (3 other seeds)");
    std::printf ("top-1 by roughening (with it / with it alone):\n");
    for (size_t b = 0; b < 6; ++b)
        std::printf ("  %-17s %5.1f %% of %4d   %5.1f %% of %3d\n", roughNames[b], withRough[b].pct (withRough[b].top1),
                     withRough[b].total, onlyRough[b].pct (onlyRough[b].top1), onlyRough[b].total);

    Report loo;
    for (size_t i = 0; i < classifier->items.size(); ++i)
    {
        // Each item is tested against a full copy without it, so it cannot match itself; distScale
        // stays as computed for the full corpus.
        KnnClassifier without = *classifier;
        without.items.erase (without.items.begin() + (std::ptrdiff_t) i);
        loo.add (classifier->items[i].cls, without.classify (classifier->items[i].raw), false);
    }
    loo.print ("leave-one-out over the corpus (statistics of the full corpus)");
    return 0;
}
