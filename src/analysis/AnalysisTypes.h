#pragma once

// The records through which the hit analysis meets the rest of the system: what to analyse, how,
// what the user taught the classifier, and what comes back; plus the progress-callback contract.
// Plain copyable values, no locks: whoever shares them between threads guards them.

#include "sound/Instruments.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Analysis
{

constexpr int kFeatureCount = 32;
using FeatureVector = std::array<float, kFeatureCount>;

struct Stem
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    juce::String fileName;    // not read by the analysis
    Inst inst = noInst;       // lane hint for every hit of this stem; noInst lets the classifier decide
};

struct Reference
{
    juce::AudioBuffer<float> buffer;   // a clean one-shot of one instrument
    double sampleRate = 44100.0;
    Inst inst = other;
};

struct Input
{
    juce::AudioBuffer<float> mix;      // no samples: only stems are given
    double sampleRate = 44100.0;
    std::vector<Stem> stems;
    std::vector<Reference> references;
};

// One example taught by the user: a hit's features and the lane they assigned to it.
struct Learned
{
    FeatureVector features {};
    Inst inst = other;
};

struct Settings
{
    float sensitivity = 0.6f;       // onset sensitivity, 0..1
    bool separate = true;           // run template and NMF separation when there are two onsets or more
    float flagThreshold = 0.55f;    // hits below this confidence are flagged
    float velocityRangeDb = 30.0f;  // level range below the reference over which velocity falls
    bool perLaneVelocity = true;    // velocity reference level per lane rather than over all hits
    double bpmHint = 0.0;           // 0 = estimate the tempo
    double beatsHint = 0.0;         // 0 = derive the loop length
};

struct Hit
{
    int32_t id = 0;
    double time = 0.0;          // seconds from the start of the loop
    float velocity = 0.0f;      // 0..1
    Inst inst = other;          // lane it plays and exports on
    Inst suggestion = other;    // lane the classifier proposes
    Inst runnerUp = other;
    float confidence = 0.0f;
    float runnerUpProb = 0.0f;
    float clarity = 0.0f;
    float strength = 0.0f;
    bool flagged = false;
    bool user = false;          // set or confirmed by the user
    FeatureVector features {};
};

// A hit added in the editor, taken from a groove or restored from a saved state.
Hit makeUserHit (int32_t id, double time, Inst lane, float velocity = 0.8f);

// The user assigns a lane to an existing hit: it becomes theirs and unflagged, the classifier's
// suggestion stays. Returns the taught example to append to the learned list.
Learned assignLane (Hit& hit, Inst lane);

struct Result
{
    std::vector<Hit> hits;                         // sorted by time
    double duration = 0.0;                         // seconds of the analysed mono signal
    double bpm = 120.0;
    double loopBeats = 4.0;
    double tempoConfidence = 0.0;                  // 1 when the tempo came from the hints
    int32_t onsetCount = 0;
    bool separated = false;
    std::array<int32_t, kNumInst> laneStat {};     // -1: template from references, else clean hits used
    std::array<bool, kNumInst> laneHasReference {};
    std::array<std::vector<float>, kNumInst> laneStreams;   // per-lane separated audio at 44100 Hz
    std::vector<float> monoAudio;                  // analysed signal at 44100 Hz, peak 0.9
    juce::String summary;
};

// Progress callback: a fraction 0..1 and a short status text; returning false cancels.
// An empty function neither reports nor cancels.
using ProgressFn = std::function<bool (float fraction, const juce::String& text)>;

// The stages an analysis reports, in order, with their fractions and texts.
namespace Progress
{
    struct Stage
    {
        float fraction;
        const char* text;
    };

    constexpr Stage preparing   { 0.02f, "Preparing audio" };
    constexpr Stage detecting   { 0.08f, "Detecting onsets" };
    constexpr Stage stems       { 0.1f,  "Analysing stems" };   // fraction: see stemFraction
    constexpr Stage features    { 0.2f,  "Extracting features" };
    constexpr Stage templates   { 0.35f, "Building templates" };
    constexpr Stage separating  { 0.42f, "Separating instruments (NMF)" };
    constexpr Stage rebuilding  { 0.72f, "Rebuilding streams" };
    constexpr Stage classifying { 0.8f,  "Classifying" };
    constexpr Stage finalising  { 0.92f, "Finalising" };
    constexpr Stage done        { 1.0f,  "Done" };

    // Before stem k of n (k from 0), in single precision.
    inline float stemFraction (int k, int n) { return (float) k * 0.75f / (float) n + 0.1f; }

    // Reports a stage; false means the caller asked to cancel. An empty callback always goes on.
    inline bool report (const ProgressFn& progress, float fraction, const juce::String& text)
    {
        return ! progress || progress (fraction, text);
    }

    inline bool report (const ProgressFn& progress, const Stage& stage)
    {
        return report (progress, stage.fraction, juce::String (stage.text));
    }
} // namespace Progress

inline const char* const kCancelledSummary = "Analysis cancelled";
inline const char* const kTooShortSummary = "Audio too short to analyse";

// What a cancelled analysis returns: a fresh result that says so, nothing partial.
Result cancelledResult();

} // namespace Analysis
