#pragma once

// The separation stage of the mix path: lane templates from reference one-shots or clean
// first-pass hits, NMF of the mix's band energies, soft masks, per-lane streams by inverse STFT,
// and each lane's activation contrast at every onset.

#include "analysis/Dsp.h"
#include "analysis/Nmf.h"
#include "analysis/PipelineParts.h"

#include <array>
#include <memory>
#include <vector>

namespace Analysis::detail
{
    constexpr int kSeparationWindow = 2048;
    constexpr int kSeparationHop = 512;

    // Mean magnitude of each band in each frame: bands x frames, row-major.
    std::vector<float> bandEnergies (const Dsp::Spectrogram& S, const Nmf::BandMap& map);

    // STFT frame of a time in seconds, limited to 0 .. frames - 1.
    int hitFrame (double seconds, int frames);

    // The band spectrum of a hit: the mean of the onset frame and up to four after it, less 0.7 of
    // the frame three hops before.
    std::vector<float> hitSpectrum (const std::vector<float>& energies, int bands, int frames, double seconds);

    // Turns a spectrogram whose bins are scaled by per-band, per-frame gains back into a signal
    // by inverse STFT and weighted overlap-add. Spans may be rebuilt on several threads at once.
    class StreamRebuilder
    {
    public:
        StreamRebuilder (const Dsp::Spectrogram& S, const Nmf::BandMap& map, int samples);

        // Fills the `bands` gains of one frame.
        using FrameGains = std::function<void (int frame, float* gains)>;

        // Samples [first, last) of the rebuilt stream. Every sample adds its frames in ascending
        // order, so splitting a stream into spans gives exactly the stream of one pass.
        void rebuildSpan (const FrameGains& gains, int first, int last, float* out) const;

        // The whole stream, with gains given as bands x frames, row-major.
        std::vector<float> rebuild (const std::vector<float>& gains) const;

    private:
        const Dsp::Spectrogram& spectrum;
        const Nmf::BandMap& bandMap;
        int n;
        std::vector<float> window;
    };

    // The mix's STFT with its band map and band energies (V of the factorisation). Made apart from
    // the stage so that it can be computed while the onsets are detected.
    struct MixSpectrum
    {
        Dsp::Spectrogram S; // magnitudes already released: only V reads them
        std::unique_ptr<Nmf::BandMap> map;
        std::vector<float> V;
    };

    MixSpectrum mixSpectrum (const std::vector<float>& mono);

    struct SeparationInput
    {
        const std::vector<float>& mono;
        const std::vector<Onset::Event>& events;
        const CleanHits& cleanHits;
        const std::vector<RefTemplate>& references;
        const std::array<bool, kNumInst>& laneHasReference;
    };

    // What the classification stage reads; empty when the stage did not run to its end.
    struct Separation
    {
        Separation() { laneTemplateIndex.fill (-1); }

        bool separated = false;
        std::vector<int> templateLanes;
        std::array<int32_t, kNumInst> laneTemplateIndex {};
        std::vector<std::vector<float>> laneStreamList;
        std::vector<std::vector<float>> laneActivation; // per template, one value per onset
    };

    enum class SeparationEnd
    {
        tooFewTemplates,
        completed,
        cancelled
    };

    // Runs the stage from "Building templates" on; the caller has checked that it should run.
    // laneStat receives the template statistics of every templated lane. The spectrum is the
    // stage's own and goes when it ends.
    SeparationEnd separate (const SeparationInput& input, MixSpectrum spectrum, RunControl& run,
                            std::array<int32_t, kNumInst>& laneStat, Separation& out);
}
