#pragma once

// The built-in classifier, trained on drum hits this system synthesises itself: 90 random
// variations of each lane's default patch (kick to tek), just over half of them roughened the way
// hits sound inside a real loop. Every draw comes from one fixed-seed generator in a fixed order,
// so every process builds the same classifier.

#include "analysis/Dsp.h"
#include "analysis/KnnClassifier.h"

#include <functional>
#include <memory>
#include <vector>

namespace TrainingCorpus
{

constexpr int kExampleSamples = 37926;   // 0.86 s at 44100 Hz
constexpr int kExamplesPerLane = 90;
constexpr int kTrainedLanes = 19;        // kick .. tek; lane other gets no examples
constexpr std::uint64_t kSeed = 0x62EF754AB53455D2ull;

struct Example
{
    std::vector<float> audio;   // kExampleSamples samples
    int start = 0;              // onset of the main hit
    int len = 11025;            // hit window for feature extraction
    Inst inst = other;
};

// The process-wide classifier, built on the first call; later and concurrent callers get the
// same object (concurrent first callers wait for the build).
std::shared_ptr<const KnnClassifier> shared();

// The same, for a caller that may be cancelled: null as soon as `cancelled` answers true before
// the classifier is ready. A build that this caller was making is then abandoned, and the next
// caller (one already waiting included) starts it afresh. `cancelled` is asked from several
// threads at once, so it must be thread-safe.
std::shared_ptr<const KnnClassifier> shared (const std::function<bool()>& cancelled);

// True once the process-wide classifier exists.
bool isBuilt();

// One example, drawing from rng in the fixed order that the corpus depends on.
Example makeExample (Inst inst, Dsp::Rng& rng, bool augment);

// Advances rng as `count` draws would, without making them.
void skipDraws (Dsp::Rng& rng, std::uint64_t count);

// A fresh corpus build on up to `threads` threads (1: all on the calling thread). Every thread
// count gives the same classifier, bit for bit.
KnnClassifier build (int threads);

// The feature vectors of `count` examples per lane (lanes kick .. tek, lane-major order) made
// from `seed` exactly as the corpus makes its own; for evaluating the classifier on unseen hits.
struct Labelled
{
    Features::Vector features;
    Inst inst;
    bool augmented;
    unsigned roughening;   // bits of Roughening that the example received
};

enum Roughening : unsigned
{
    earlierHit = 1,
    simultaneousHit = 2,
    followingHit = 4,
    tilt = 8,
    room = 16,
    noise = 32
};
std::vector<Labelled> makeLabelledSet (std::uint64_t seed, int count, int threads);

} // namespace TrainingCorpus
