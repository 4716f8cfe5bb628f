/*
 * Builds the synthetic corpus that trains the k-NN drum classifier. drawAll plans every example
 * from one seeded generator in a fixed lane-major order: the main hit, optional earlier,
 * simultaneous and following hits, tilt, room and noise. Draws that the rendering will make itself
 * are skipped with skipDraws and saved as generator states. Because each Plan holds all its
 * randomness, renderPlan and feature extraction can run on any thread in any order and still give
 * the same features. shared() builds the classifier once per process under a mutex: the first
 * caller builds it while the others wait and may cancel, and a failed or abandoned build lets a
 * later caller start again.
 */
#include "analysis/TrainingCorpus.h"

#include "analysis/ParallelFor.h"
#include "sound/DrumVoice.h"
#include "sound/SynthPatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

namespace TrainingCorpus
{
namespace
{

constexpr double kRate = 44100.0;
constexpr int kBaseStart = 10584;   // 0.24 s
// 11025 samples is 0.25 s at kRate, the feature window when no following hit cuts it.
constexpr int kFullWindow = 11025;

// Lanes whose sound rings on, used for a hit still sounding under the main one.
constexpr std::array<Inst, 9> ringers { kick, tomL, doum, conga, crash, ride, hatO, snare, clap };

// lo + (hi - lo) * u in single precision, the width rounded to float first.
float U (Dsp::Rng& rng, double lo, double hi)
{
    // For example, lo = -12 and hi = 8 give -12 + 20u.
    return (float) lo + (float) (hi - lo) * rng.uniform();
}

int samplesOf (float seconds)
{
    // Truncates: 0.008 s gives 352.8 samples, which becomes 352.
    return (int) ((double) seconds * kRate);
}

Inst anyTrainedLane (Dsp::Rng& rng)
{
    return static_cast<Inst> (rng.nextU32() % (std::uint32_t) kTrainedLanes);
}

bool sameFamily (Inst a, Inst b)
{
    // Lanes are of one family when their kTable group strings match.
    return std::strcmp (kTable[(size_t) a].group, kTable[(size_t) b].group) == 0;
}

// Another drum struck with the main one, from another family unless seven draws failed.
Inst simultaneousPartner (Inst main, Dsp::Rng& rng)
{
    // candidate starts equal to main, so at least one draw is made. After eight draws the last one
    // is returned whatever its family.
    Inst candidate = main;
    for (int tries = 8; candidate == main || sameFamily (candidate, main);)
    {
        candidate = anyTrainedLane (rng);
        if (--tries == 0)
            break;
    }
    return candidate;
}

// Everything random about one example, drawn in the corpus's order before any audio is made, so
// the rendering can run on any thread without changing the result.
struct Layer
{
    bool on = false;
    float velocity = 0.0f;
    Synth::PatchValues patch;
    // Seed for Synth::render, so the layer's audio is fixed by the plan.
    std::uint32_t seed = 0;
    int length = 0;
    // Sample index in the example where the rendered layer starts. It may be negative, and addAt
    // then clips the part before 0.
    int position = 0;
    float gainDb = 0.0f;   // peak relative to the main hit's
};

struct Plan
{
    Inst inst = other;
    // The main hit's onset sample, and where feature extraction starts.
    int start = kBaseStart;
    // Length of the feature window in samples.
    int len = kFullWindow;
    Layer main;
    Layer earlier;
    Layer simultaneous;
    Layer following;

    bool tilt = false;
    float tiltAmount = 0.0f;

    bool room = false;
    float roomTime = 0.0f;
    float roomWetDb = 0.0f;
    int roomLength = 0;
    int roomPredelay = 0;
    std::uint64_t roomNoise = 0;    // generator state for the impulse response's noise

    bool noise = false;
    float noiseLevelDb = 0.0f;
    std::uint64_t noiseState = 0;   // generator state for the background noise
};

void drawLayer (Layer& layer, Inst lane, float velocity, int length, Dsp::Rng& rng)
{
    layer.on = true;
    layer.velocity = velocity;
    // The patch is drawn before the seed. This order is part of the corpus's fixed draw sequence,
    // and position and gain are set by the caller.
    layer.patch = Synth::randomVariant (lane, rng);
    layer.seed = rng.nextU32();
    layer.length = length;
}

// Draws that the rendering regenerates from a saved state are skipped here.
std::uint64_t reserveDraws (Dsp::Rng& rng, long count)
{
    // Returns the state before the skip, so the renderer's own generator replays exactly the
    // skipped draws.
    const auto state = rng.state;
    skipDraws (rng, (std::uint64_t) std::max (count, 0L));
    return state;
}

// Every example shares one generator, so adding, removing or reordering any draw here changes
// every later example in the corpus.
Plan drawPlan (Inst lane, Dsp::Rng& rng, bool augment)
{
    Plan plan;
    plan.inst = lane;
    plan.start = kBaseStart + samplesOf (U (rng, 0.0, 0.008));

    // For example, u = 0.5 gives 0.5^0.7 ≈ 0.616, so the velocity is about 0.75. The range is 0.35
    // to 1.
    const float velocity = 0.35f + 0.65f * std::pow (rng.uniform(), 0.7f);
    drawLayer (plan.main, lane, velocity, 24255, rng);
    plan.main.position = plan.start;

    // An unaugmented plan makes no further draws.
    if (! augment)
        return plan;

    if (rng.uniform() < 0.45f)
    {
        // 65% of earlier hits come from the ringing lanes, and the rest from any trained lane.
        const Inst partner = rng.uniform() < 0.65f ? ringers[rng.nextU32() % ringers.size()] : anyTrainedLane (rng);
        const float v = U (rng, 0.5, 1.0);
        drawLayer (plan.earlier, partner, v, 26460, rng);
        plan.earlier.gainDb = U (rng, -12.0, 8.0);
        // The earlier hit starts 30 to 220 ms before the main onset.
        plan.earlier.position = plan.start - samplesOf (U (rng, 0.03, 0.22));
    }

    if (rng.uniform() < 0.35f)
    {
        const Inst partner = simultaneousPartner (lane, rng);
        const float v = U (rng, 0.4, 1.0);
        drawLayer (plan.simultaneous, partner, v, 19845, rng);
        // The simultaneous hit's peak is 6 to 20 dB below the main's, and it starts 15 ms before
        // to 8 ms after.
        plan.simultaneous.gainDb = -U (rng, 6.0, 20.0);
        plan.simultaneous.position = plan.start + samplesOf (U (rng, -0.015, 0.008));
    }

    if (rng.uniform() < 0.4f)
    {
        const int offset = samplesOf (U (rng, 0.045, 0.24));
        const Inst partner = anyTrainedLane (rng);
        const float v = U (rng, 0.4, 1.0);
        drawLayer (plan.following, partner, v, 15434, rng);
        plan.following.gainDb = U (rng, -10.0, 3.0);
        plan.following.position = plan.start + offset;
        // The window ends where the pipeline would cut it, 1 ms before the next onset.
        plan.len = std::max (offset, 926) - 44;
    }

    if (rng.uniform() < 0.3f)
    {
        plan.tilt = true;
        plan.tiltAmount = U (rng, -0.6, 1.0);
    }

    if (rng.uniform() < 0.3f)
    {
        plan.room = true;
        plan.roomTime = U (rng, 0.08, 0.45);
        plan.roomWetDb = U (rng, -16.0, -7.0);
        // The response lasts 1.1 times the decay time, capped at 0.6 s and at least 64 samples.
        // For example, T = 0.3 s gives 14553 samples.
        plan.roomLength = std::max ((int) (std::min (1.1 * plan.roomTime, 0.6) * kRate), 64);
        plan.roomPredelay = samplesOf (U (rng, 0.004, 0.012));
        // roomResponse draws one value per sample after the predelay, and this is that count.
        plan.roomNoise = reserveDraws (rng, std::max (plan.roomLength - plan.roomPredelay, 0));
    }

    if (rng.uniform() < 0.5f)
    {
        plan.noise = true;
        plan.noiseLevelDb = U (rng, 32.0, 55.0);
        // applyNoise draws two values for each of the kExampleSamples samples.
        plan.noiseState = reserveDraws (rng, 2L * kExampleSamples);
    }
    return plan;
}

float peakOf (const std::vector<float>& v)
{
    float p = 0.0f;
    for (float s : v)
        p = std::max (p, std::fabs (s));
    return p;
}

void addAt (std::vector<float>& audio, const std::vector<float>& r, int position, float scale)
{
    const int n = (int) audio.size();
    for (int i = 0; i < (int) r.size(); ++i)
    {
        const int at = position + i;
        // Samples falling outside the example are dropped.
        if (at >= 0 && at < n)
            audio[(size_t) at] += r[(size_t) i] * scale;
    }
}

std::vector<float> renderLayer (const Layer& layer)
{
    return Synth::render (layer.patch, kRate, layer.length, layer.velocity, 0.0f, layer.seed);
}

void addLayer (std::vector<float>& audio, const Layer& layer, float ref)
{
    if (! layer.on)
        return;
    const auto r = renderLayer (layer);
    // Scales the layer so its peak sits gainDb from the main's peak. For example, -6 dB gives
    // about 0.5 of ref. The 1e-4 floor avoids dividing by silence.
    const float scale = std::pow (10.0f, layer.gainDb / 20.0f) * ref / std::max (1e-4f, peakOf (r));
    addAt (audio, r, layer.position, scale);
}

// Lifts (amount > 0) or lowers the content above about 2.5 kHz.
void applyTilt (std::vector<float>& audio, float amount)
{
    float lp = 0.0f;
    for (auto& s : audio)
    {
        const float x = s;
        // lp is a one-pole low-pass, and x - lp is what lies above it. An amount of 1 doubles that
        // part, and -0.6 takes 60% of it away.
        lp = 0.700339794f * lp + 0.299660206f * x;
        s = x + amount * (x - lp);
    }
}

Dsp::RealFft& threadFft (int order)
{
    // One transform per size per thread. The unique_ptrs keep each transform at a fixed address,
    // so returned references stay valid while the vector grows.
    thread_local std::vector<std::unique_ptr<Dsp::RealFft>> ffts;
    for (auto& f : ffts)
        if (f->n == (1 << order))
            return *f;
    ffts.push_back (std::make_unique<Dsp::RealFft> (order));
    return *ffts.back();
}

// Decaying noise that darkens as it decays, normalised to unit energy.
std::vector<float> roomResponse (const Plan& plan)
{
    std::vector<float> ir ((size_t) plan.roomLength, 0.0f);
    Dsp::Rng rng (plan.roomNoise);
    const double T = plan.roomTime;
    float y = 0.0f;
    for (int i = 0; i < plan.roomLength - plan.roomPredelay; ++i)
    {
        const double t = i / kRate;
        // The smoothing coefficient rises with time from 0.15 to at most 0.95, so later noise is
        // more low-passed. For example, T = 0.2 s at t = 0.1 s gives 0.55.
        const auto c = (float) std::clamp ((t / std::max (0.05, T)) * 0.8 + 0.15, 0.05, 0.95);
        y = c * y + (1.0f - c) * U (rng, -1.0, 1.0);
        // exp(-6.9078) ≈ 0.001, so the envelope has fallen by 60 dB at t = T. The first
        // roomPredelay samples stay zero.
        ir[(size_t) (plan.roomPredelay + i)] = std::exp ((float) (t * (-6.9078002) / T)) * y;
    }
    double e = 0.0;
    for (float v : ir)
        e += (double) v * v;
    // A response with no energy stays all zero rather than dividing by zero.
    const float norm = e > 0.0 ? (float) (1.0 / std::sqrt (e)) : 0.0f;
    for (auto& v : ir)
        v *= norm;
    return ir;
}

void applyRoom (std::vector<float>& audio, const Plan& plan)
{
    const auto ir = roomResponse (plan);
    int order = 8;
    // The transform is at least audio plus response long, so the circular convolution does not
    // wrap the tail onto the start.
    while ((1 << order) < (int) audio.size() + (int) ir.size())
        ++order;
    auto& fft = threadFft (order);
    const size_t size = (size_t) fft.n, bins = size / 2 + 1;

    std::vector<float> padded (size, 0.0f);
    std::vector<float> reA (bins), imA (bins), reB (bins), imB (bins);
    std::copy (audio.begin(), audio.end(), padded.begin());
    fft.forward (padded.data(), reA.data(), imA.data());
    std::fill (padded.begin(), padded.end(), 0.0f);
    std::copy (ir.begin(), ir.end(), padded.begin());
    fft.forward (padded.data(), reB.data(), imB.data());
    for (size_t k = 0; k < bins; ++k)
    {
        // Complex product of the two spectra, which is convolution in time.
        const float re = reA[k] * reB[k] - imA[k] * imB[k];
        const float im = reA[k] * imB[k] + imA[k] * reB[k];
        reA[k] = re;
        imA[k] = im;
    }
    fft.inverse (reA.data(), imA.data(), padded.data());

    const float wet = std::pow (10.0f, plan.roomWetDb / 20.0f);
    // Only the example's own length is kept, and the reverb tail past it is dropped.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] += padded[i] * wet;
}

// White noise plus low-passed noise, 32 to 55 dB below the main hit's peak.
void applyNoise (std::vector<float>& audio, const Plan& plan, float ref)
{
    Dsp::Rng rng (plan.noiseState);
    // For example, 40 dB gives 0.01 of the main hit's peak.
    const float amp = ref * std::pow (10.0f, -plan.noiseLevelDb / 20.0f);
    float c = 0.0f;
    for (auto& s : audio)
    {
        const float a = U (rng, -1.0, 1.0);
        const float b = U (rng, -1.0, 1.0);
        c = 0.97f * c + 0.03f * a;
        // b is white noise, and c is a 0.03-smoothed noise scaled up by 8.
        s += (0.5f * b + 8.0f * c) * amp;
    }
}

Example renderPlan (const Plan& plan)
{
    Example ex;
    ex.audio.assign ((size_t) kExampleSamples, 0.0f);
    ex.start = plan.start;
    ex.len = plan.len;
    ex.inst = plan.inst;

    const auto main = renderLayer (plan.main);
    addAt (ex.audio, main, plan.main.position, 1.0f);
    // ref is the main hit's rendered peak, which every layer and the noise are set against.
    const float ref = std::max (1e-4f, peakOf (main));

    addLayer (ex.audio, plan.earlier, ref);
    addLayer (ex.audio, plan.simultaneous, ref);
    addLayer (ex.audio, plan.following, ref);
    // Tilt is applied before the room and the noise after it, so the noise is neither tilted nor
    // reverberated.
    if (plan.tilt)
        applyTilt (ex.audio, plan.tiltAmount);
    if (plan.room)
        applyRoom (ex.audio, plan);
    if (plan.noise)
        applyNoise (ex.audio, plan, ref);
    return ex;
}

struct PlannedExample
{
    Plan plan;
    bool augmented = false;
};

std::vector<PlannedExample> drawAll (std::uint64_t seed, int perLane)
{
    Dsp::Rng rng (seed);
    std::vector<PlannedExample> plans;
    plans.reserve ((size_t) (kTrainedLanes * std::max (perLane, 0)));
    for (int lane = 0; lane < kTrainedLanes; ++lane)
        for (int e = 0; e < perLane; ++e)
        {
            // Each example is augmented with probability 0.55, drawn before its plan from the same
            // generator.
            const bool augment = rng.uniform() < 0.55f;
            plans.push_back ({ drawPlan (static_cast<Inst> (lane), rng, augment), augment });
        }
    return plans;
}

// Empty when `cancelled` answered true before every example was made.
std::optional<std::vector<Features::Vector>> extractAll (const std::vector<PlannedExample>& plans, int threads,
                                                         const std::function<bool()>& cancelled = {})
{
    // Once set, every remaining job returns at once, and the partial feature set is discarded.
    std::atomic<bool> stopped { false };
    std::vector<Features::Vector> features (plans.size());
    Parallel::forEach ((int) plans.size(), [&] (int i)
    {
        if (stopped || (cancelled && cancelled()))
        {
            stopped = true;
            return;
        }
        const auto ex = renderPlan (plans[(size_t) i].plan);
        features[(size_t) i] = Features::extract (ex.audio.data(), kExampleSamples, ex.start, ex.len);
    }, threads);
    if (stopped)
        return std::nullopt;
    return features;
}

std::optional<KnnClassifier> buildUnlessCancelled (int threads, const std::function<bool()>& cancelled)
{
    const juce::ScopedNoDenormals noDenormals;   // on whichever thread builds it first
    // kSeed is fixed, so every build draws the same corpus.
    const auto plans = drawAll (kSeed, kExamplesPerLane);
    const auto features = extractAll (plans, threads, cancelled);
    if (! features)
        return std::nullopt;
    KnnClassifier classifier;
    for (size_t i = 0; i < plans.size(); ++i)
        classifier.add ((*features)[i], plans[i].plan.inst, 1.0f);
    classifier.fit();
    return classifier;
}

// The process-wide classifier and who is building it.
struct SharedBuild
{
    std::mutex lock;
    std::condition_variable finished;
    std::shared_ptr<const KnnClassifier> classifier;
    bool building = false;
};

SharedBuild& sharedBuild()
{
    // A function-local static is initialised once even under concurrent first calls.
    static SharedBuild build;
    return build;
}

// Every draw moves the generator's state by one fixed linear map over GF(2) (shifts and xors),
// so skipping n draws multiplies the state by the n-th power of that map. The map's columns are
// read off by stepping the 64 single-bit states; powers 2^k follow by squaring.
using BitMatrix = std::array<std::uint64_t, 64>;   // column i: the image of bit i

// XORs the columns of the set bits of v, which is a matrix-vector product over GF(2).
std::uint64_t applyMatrix (const BitMatrix& m, std::uint64_t v)
{
    std::uint64_t r = 0;
    for (int i = 0; v != 0; ++i, v >>= 1)
        if ((v & 1u) != 0)
            r ^= m[(size_t) i];
    return r;
}

// Powers 2^0 to 2^23 cover jumps below 2^24 in at most 24 products.
constexpr int kSkipPowers = 24;

const std::array<BitMatrix, kSkipPowers>& stepPowers()
{
    static const auto powers = []
    {
        std::array<BitMatrix, kSkipPowers> p {};
        for (int i = 0; i < 64; ++i)
        {
            // A state with only bit i set, stepped once, is the map's column i.
            Dsp::Rng r (std::uint64_t { 1 } << i);
            r.next();
            p[0][(size_t) i] = r.state;
        }
        for (int k = 1; k < kSkipPowers; ++k)
            for (size_t i = 0; i < 64; ++i)
                p[(size_t) k][i] = applyMatrix (p[(size_t) k - 1], p[(size_t) k - 1][i]);
        return p;
    }();
    return powers;
}

} // namespace

void skipDraws (Dsp::Rng& rng, std::uint64_t count)
{
    const auto& powers = stepPowers();
    // Applies the power for each set bit of count. For example, 5 applies powers 0 and 2.
    for (int k = 0; k < kSkipPowers && count != 0; ++k, count >>= 1)
        if ((count & 1u) != 0)
            rng.state = applyMatrix (powers[(size_t) k], rng.state);
    // Whatever lies above bit 23 is stepped draw by draw: count now holds those high bits, and
    // shifting back gives their number of draws.
    for (std::uint64_t big = count << kSkipPowers; big > 0; --big)
        rng.next();
}

Example makeExample (Inst inst, Dsp::Rng& rng, bool augment)
{
    const juce::ScopedNoDenormals noDenormals;
    return renderPlan (drawPlan (inst, rng, augment));
}

KnnClassifier build (int threads)
{
    // With no cancel callback the build always completes, so the optional always has a value.
    return *buildUnlessCancelled (threads, {});
}

std::vector<Labelled> makeLabelledSet (std::uint64_t seed, int count, int threads)
{
    const auto plans = drawAll (seed, count);
    const auto features = *extractAll (plans, threads);
    std::vector<Labelled> set;
    set.reserve (plans.size());
    for (size_t i = 0; i < plans.size(); ++i)
    {
        const auto& p = plans[i].plan;
        // Records which roughenings the plan used, one flag for each optional layer, tilt, room
        // and noise.
        const unsigned roughening = (p.earlier.on ? earlierHit : 0u) | (p.simultaneous.on ? simultaneousHit : 0u)
                                    | (p.following.on ? followingHit : 0u) | (p.tilt ? tilt : 0u)
                                    | (p.room ? room : 0u) | (p.noise ? noise : 0u);
        set.push_back ({ features[i], p.inst, plans[i].augmented, roughening });
    }
    return set;
}

std::shared_ptr<const KnnClassifier> shared (const std::function<bool()>& cancelled)
{
    auto& shared = sharedBuild();
    {
        // Loop until a classifier exists, or no one is building and this caller takes the build
        // over.
        std::unique_lock<std::mutex> guard (shared.lock);
        for (;;)
        {
            if (shared.classifier != nullptr)
                return shared.classifier;
            if (! shared.building)
                break;
            if (cancelled && cancelled())
                return nullptr;
            // The cancel query cannot wake this wait, so it is asked again every few milliseconds.
            shared.finished.wait_for (guard, std::chrono::milliseconds (5));
        }
        // Claimed under the lock, so only one caller builds at a time.
        shared.building = true;
    }

    std::optional<KnnClassifier> built;
    try
    {
        built = buildUnlessCancelled (0, cancelled);
    }
    catch (...)
    {
        // A thrown build clears the flag and wakes the waiters, so one of them can build instead.
        const std::lock_guard<std::mutex> guard (shared.lock);
        shared.building = false;
        shared.finished.notify_all();
        throw;
    }

    const std::lock_guard<std::mutex> guard (shared.lock);
    shared.building = false;
    if (built)
        shared.classifier = std::make_shared<const KnnClassifier> (std::move (*built));
    shared.finished.notify_all();   // after an abandoned build, a waiting caller starts afresh
    return shared.classifier;
}

std::shared_ptr<const KnnClassifier> shared()
{
    return shared ({});
}

bool isBuilt()
{
    // Only looks at the current state, and never waits for a build in progress.
    auto& shared = sharedBuild();
    const std::lock_guard<std::mutex> guard (shared.lock);
    return shared.classifier != nullptr;
}

} // namespace TrainingCorpus
