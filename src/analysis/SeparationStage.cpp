/*
 * Splits the mix into one audio stream per drum lane. mixSpectrum makes the mix's STFT, its band
 * map and band energies V, then drops the magnitudes. separate builds one unit-norm band template
 * per lane 0 to 18, from that lane's reference one-shots or else its clean first-pass hits, and
 * gives up if fewer than two lanes have one. It adds a residual column, factorises V with Nmf, and
 * turns each lane's share of the reconstruction into a soft mask. StreamRebuilder applies the
 * masks in parallel spans, and activationContrast scores each lane at every onset. Progress is
 * reported before each phase, and a stop request ends the stage with cancelled and out.separated
 * left false.
 */
#include "analysis/SeparationStage.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Analysis::detail
{
namespace
{
    // Templates are tried for lanes 0 through 18 inclusive, since buildTemplates loops with <=.
    constexpr int kFirstTemplatedLane = 0;
    constexpr int kLastTemplatedLane = 18; // other never gets a template

    // Adds values to acc element by element, over acc's length only, so values must be at least
    // that long.
    void addInto (std::vector<float>& acc, const std::vector<float>& values)
    {
        for (size_t b = 0; b < acc.size(); ++b)
            acc[b] += values[b];
    }

    // The reference is cut into frames with the mix's window and hop, so it has the mix's bin
    // count and the mix's band map fits it. Its hit is then measured at its own onset in seconds,
    // the way mix hits are.
    std::vector<float> referenceSpectrum (const RefTemplate& reference, const Nmf::BandMap& map)
    {
        const auto& audio = reference.audio;
        Dsp::Spectrogram Sr;
        Dsp::stft (audio.data(), (int) audio.size(), kSeparationWindow, kSeparationHop, Sr);
        const auto Vr = bandEnergies (Sr, map);
        return hitSpectrum (Vr, map.bands, Sr.frames, reference.onset);
    }

    // The lane's summed hit spectra: from its references when it has any, else from its clean hits.
    // Empty when it has neither.
    std::vector<float> laneSpectrum (int lane, const SeparationInput& input, const std::vector<float>& V,
                                     const Nmf::BandMap& map, int frames)
    {
        // acc stays empty until a source is found, and laneSpectrum's empty result means the lane
        // gets no template.
        std::vector<float> acc;
        for (const auto& reference : input.references)
            if ((int) reference.inst == lane)
            {
                // Only the first resize zeroes and sizes acc; later ones leave it as it is.
                acc.resize ((size_t) map.bands, 0.0f);
                addInto (acc, referenceSpectrum (reference, map));
            }
        // Any reference for the lane wins, and its clean hits are then ignored.
        if (! acc.empty())
            return acc;

        // cleanHits holds indices into input.events, whose times place each hit in V.
        for (int32_t index : input.cleanHits[(size_t) lane])
        {
            acc.resize ((size_t) map.bands, 0.0f);
            addInto (acc, hitSpectrum (V, map.bands, frames, input.events[(size_t) index].time));
        }
        return acc;
    }

    // Unit-normalises an accepted template; false when the spectra sum to (almost) nothing.
    bool acceptTemplate (std::vector<float>& acc)
    {
        double sum = 0.0, squares = 0.0;
        for (float v : acc)
        {
            sum += (double) v;
            squares += (double) v * (double) v;
        }
        // hitSpectrum floors every value at 0, so a sum this small means the spectra are silent.
        if (acc.empty() || sum < 1e-9)
            return false;
        // L2 normalisation, for example {3, 4} has norm 5 and becomes {0.6, 0.8}. The 1e-18 floor
        // keeps the root away from zero.
        const float norm = (float) std::sqrt (std::max (1e-18, squares));
        for (auto& v : acc)
            v /= norm;
        return true;
    }

    // Lanes enter templateLanes in ascending order, and laneTemplateIndex maps a lane to its
    // column in W, or stays -1. laneStat is -1 for a lane flagged as having a reference, else that
    // lane's clean-hit count. Lanes whose template is rejected leave laneStat untouched.
    void buildTemplates (const SeparationInput& input, const std::vector<float>& V, const Nmf::BandMap& map,
                         int frames, std::array<int32_t, kNumInst>& laneStat,
                         std::vector<std::vector<float>>& laneTemplates, Separation& out)
    {
        for (int lane = kFirstTemplatedLane; lane <= kLastTemplatedLane; ++lane)
        {
            auto acc = laneSpectrum (lane, input, V, map, frames);
            if (! acceptTemplate (acc))
                continue;
            out.laneTemplateIndex[(size_t) lane] = (int32_t) out.templateLanes.size();
            out.templateLanes.push_back (lane);
            laneTemplates.push_back (std::move (acc));
            laneStat[(size_t) lane] = input.laneHasReference[(size_t) lane]
                                          ? -1
                                          : (int32_t) input.cleanHits[(size_t) lane].size();
        }
    }

    // Denominator of every lane's soft mask: 1e-9 + sum over all components, residual included.
    std::vector<float> mixReconstruction (const std::vector<float>& W, const std::vector<float>& H,
                                          int bands, int frames, int K)
    {
        // Both W (bands x K) and H (K x frames) are row-major, and total is bands x frames.
        std::vector<float> total ((size_t) bands * (size_t) frames);
        std::vector<float> sum ((size_t) frames);
        for (int b = 0; b < bands; ++b)
        {
            // sum is reused for every band, so it must be cleared before the components are added.
            std::fill (sum.begin(), sum.end(), 0.0f);
            for (int k = 0; k < K; ++k)
            {
                const float w = W[(size_t) b * (size_t) K + (size_t) k];
                const float* h = H.data() + (size_t) k * (size_t) frames;
                for (int t = 0; t < frames; ++t)
                    sum[(size_t) t] += w * h[t];
            }
            float* row = total.data() + (size_t) b * (size_t) frames;
            // The 1e-9 keeps the mask division finite where every component is zero.
            for (int t = 0; t < frames; ++t)
                row[t] = 1e-9f + sum[(size_t) t];
        }
        return total;
    }

    // For each onset, the peak activation over frames c-1 to c+2, less 0.8 of frame c-3, floored
    // at 0. For example, a peak of 1.0 with 0.5 three hops before gives 0.6. Only the L template
    // rows are scored, not the residual.
    std::vector<std::vector<float>> activationContrast (const std::vector<float>& H, int L, int frames,
                                                        const std::vector<Onset::Event>& events)
    {
        std::vector<std::vector<float>> activation ((size_t) L, std::vector<float> (events.size(), 0.0f));
        for (size_t i = 0; i < events.size(); ++i)
        {
            const int c = hitFrame (events[i].time, frames);
            const int lo = std::max (c - 1, 0);
            const int hi = std::min (c + 2, frames - 1);
            const int p = std::max (c - 3, 0);
            for (int j = 0; j < L; ++j)
            {
                const float* h = H.data() + (size_t) j * (size_t) frames;
                float peak = 0.0f;
                for (int t = lo; t <= hi; ++t)
                    peak = std::max (peak, h[t]);
                activation[(size_t) j][i] = std::max (0.0f, peak - 0.8f * h[p]);
            }
        }
        return activation;
    }
}

// Reads S.mag, so it must run before mixSpectrum releases the magnitudes. Each value is the mean
// over the band's inclusive bin range.
std::vector<float> bandEnergies (const Dsp::Spectrogram& S, const Nmf::BandMap& map)
{
    const int frames = S.frames;
    std::vector<float> V ((size_t) map.bands * (size_t) frames, 0.0f);
    for (int t = 0; t < frames; ++t)
    {
        const float* mag = S.mag.data() + (size_t) t * (size_t) S.bins;
        for (int b = 0; b < map.bands; ++b)
        {
            const int first = map.firstBin[(size_t) b], last = map.lastBin[(size_t) b];
            float sum = 0.0f;
            for (int q = first; q <= last; ++q)
                sum += mag[q];
            V[(size_t) b * (size_t) frames + (size_t) t] = sum / (float) (last - first + 1);
        }
    }
    return V;
}

int hitFrame (double seconds, int frames)
{
    // Assumes 44100 Hz and a 512-sample hop: 1.0 s gives 86.13, which rounds to frame 86. With no
    // frames the result is 0.
    const long c = std::lround (seconds * 44100.0 * (1.0 / 512.0));
    return (int) std::clamp<long> (c, 0, std::max (0, frames - 1));
}

std::vector<float> hitSpectrum (const std::vector<float>& energies, int bands, int frames, double seconds)
{
    std::vector<float> out ((size_t) bands, 0.0f);
    // With no frames there is nothing to measure, so every band is 0.
    if (frames <= 0)
        return out;
    const int c = hitFrame (seconds, frames);
    const int p = std::max (c - 3, 0);
    // Near the end fewer than five frames are averaged. Because c is at most frames - 1, the
    // divisor is at least 1.
    const int end = std::min (c + 5, frames);
    for (int b = 0; b < bands; ++b)
    {
        const float* row = energies.data() + (size_t) b * (size_t) frames;
        float sum = 0.0f;
        for (int t = c; t < end; ++t)
            sum += row[t];
        const float mean = sum / (float) (end - c);
        // For example, at 1.0 s (c = 86) this averages frames 86 to 90 and subtracts 0.7 of frame
        // 83. The floor at 0 keeps a decaying earlier sound from giving negative energy.
        out[(size_t) b] = std::max (0.0f, mean - 0.7f * row[p]);
    }
    return out;
}

// Keeps references to S and map, so both must outlive the rebuilder. The Hann window divides by
// win, not win - 1, which makes it periodic.
StreamRebuilder::StreamRebuilder (const Dsp::Spectrogram& S, const Nmf::BandMap& map, int samples)
    : spectrum (S), bandMap (map), n (samples)
{
    window.resize ((size_t) S.win);
    for (int i = 0; i < S.win; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (6.2831855f * (float) i / (float) S.win);
}

void StreamRebuilder::rebuildSpan (const FrameGains& gains, int first, int last, float* out) const
{
    const auto& S = spectrum;
    // order is the smallest power of two at least S.win, so 2048 gives 11.
    int order = 0;
    while ((1 << order) < S.win)
        ++order;
    // One transform per thread: the worker threads rebuild many spans each.
    thread_local std::unique_ptr<Dsp::RealFft> fft;
    // The cached transform is replaced only when another rebuilder needs a different size.
    if (fft == nullptr || fft->n != (1 << order))
        fft = std::make_unique<Dsp::RealFft> (order);
    const int half = fft->n / 2 + 1;
    std::vector<float> re ((size_t) half, 0.0f), im ((size_t) half, 0.0f), y ((size_t) fft->n);
    std::vector<float> bandGains ((size_t) bandMap.bands);
    const int bins = std::min (S.bins, half);

    // The window power under each sample, summed in frame order like the stream itself.
    thread_local std::vector<float> weight;
    weight.assign ((size_t) (last - first), 0.0f);
    std::fill (out, out + (last - first), 0.0f);
    // Frame t covers samples t*hop - win/2 up to win samples on. For example, first = 0, win 2048,
    // hop 512 gives (-1024)/512 = -2, clamped to frame 0. For last = 65536, lastFrame is (65535 +
    // 1024)/512 = 130.
    const int firstFrame = std::max (0, (first + S.win / 2 - S.win) / S.hop);
    const int lastFrame = std::min (S.frames - 1, (last - 1 + S.win / 2) / S.hop);
    for (int t = firstFrame; t <= lastFrame; ++t)
    {
        const int a = t * S.hop - S.win / 2;
        // from and to clip the frame to this span and to samples 0 .. n - 1, so a frame reaching
        // outside either is still used for its overlap.
        const int from = std::max ({ 0, first - a, -a });
        const int to = std::min ({ S.win, last - a, n - a });
        if (from >= to)
            continue;

        // gains is only asked for frames that touch the span.
        gains (t, bandGains.data());
        const float* sRe = S.re.data() + (size_t) t * (size_t) S.bins;
        const float* sIm = S.im.data() + (size_t) t * (size_t) S.bins;
        for (int q = 0; q < bins; ++q)
        {
            const float g = bandGains[(size_t) bandMap.bandOfBin[(size_t) q]];
            re[(size_t) q] = sRe[q] * g;
            im[(size_t) q] = sIm[q] * g;
        }
        fft->inverse (re.data(), im.data(), y.data());
        for (int i = from; i < to; ++i)
        {
            // The frame's output is windowed again, and the squared window is summed. Dividing by
            // that sum below undoes the overlap of the analysis and synthesis windows.
            out[a + i - first] += y[(size_t) i] * window[(size_t) i];
            weight[(size_t) (a + i - first)] += window[(size_t) i] * window[(size_t) i];
        }
    }

    // Samples with almost no window weight are left as summed rather than divided.
    for (int j = 0; j < last - first; ++j)
        if (weight[(size_t) j] > 1e-6f)
            out[j] /= weight[(size_t) j];
}

std::vector<float> StreamRebuilder::rebuild (const std::vector<float>& gains) const
{
    // A negative sample count gives an empty stream.
    std::vector<float> stream ((size_t) std::max (0, n), 0.0f);
    const int frames = spectrum.frames;
    rebuildSpan ([&] (int t, float* g)
                 {
                     for (int b = 0; b < bandMap.bands; ++b)
                         g[b] = gains[(size_t) b * (size_t) frames + (size_t) t];
                 },
                 0, n, stream.data());
    return stream;
}

MixSpectrum mixSpectrum (const std::vector<float>& mono)
{
    MixSpectrum spectrum;
    Dsp::stft (mono.data(), (int) mono.size(), kSeparationWindow, kSeparationHop, spectrum.S);
    // The band map is built from the bin count, so any signal framed with the same window fits it.
    spectrum.map = std::make_unique<Nmf::BandMap> (spectrum.S.bins);
    spectrum.V = bandEnergies (spectrum.S, *spectrum.map);
    spectrum.S.mag = {};
    return spectrum;
}

SeparationEnd separate (const SeparationInput& input, MixSpectrum spectrum, RunControl& run,
                        std::array<int32_t, kNumInst>& laneStat, Separation& out)
{
    if (! run.report (Progress::templates))
        return SeparationEnd::cancelled;

    const int n = (int) input.mono.size();
    const auto& S = spectrum.S;
    const auto& map = *spectrum.map;
    const auto& V = spectrum.V;
    const int bands = map.bands, frames = S.frames;

    std::vector<std::vector<float>> laneTemplates;
    buildTemplates (input, V, map, frames, laneStat, laneTemplates, out);
    const int L = (int) out.templateLanes.size();
    // out.templateLanes and laneTemplateIndex are already filled when this returns, but separated
    // stays false.
    if (L < 2)
        return SeparationEnd::tooFewTemplates;

    if (! run.report (Progress::separating))
        return SeparationEnd::cancelled;

    // K = L + 1: column L is a residual that takes what no template explains.
    const int K = L + 1;
    std::vector<float> W ((size_t) bands * (size_t) K), H;
    for (int b = 0; b < bands; ++b)
    {
        for (int j = 0; j < L; ++j)
            W[(size_t) b * (size_t) K + (size_t) j] = laneTemplates[(size_t) j][(size_t) b];
        // The residual starts with a falling spectrum: band 0 gets 1, band 3 gets 0.5.
        W[(size_t) b * (size_t) K + (size_t) L] = 1.0f / std::sqrt ((float) (b + 1));
    }
    Nmf::factorise (V, bands, frames, W, K, H, { 70, 0.7f, 15, 0.02f }, [&run] { return run.shouldStop(); });
    // factorise may return early on a stop request, so H is only used if no stop was asked.
    if (run.shouldStop())
        return SeparationEnd::cancelled;

    if (! run.report (Progress::rebuilding))
        return SeparationEnd::cancelled;

    const auto total = mixReconstruction (W, H, bands, frames, K);
    const StreamRebuilder rebuilder (S, map, n);
    out.laneStreamList.assign ((size_t) L, {});
    // Each lane's stream is sized before the span jobs write into it at their offsets.
    Parallel::forEach (L, [&] (int j) { out.laneStreamList[(size_t) j].resize ((size_t) n); });

    // Every lane in spans, so all cores work whatever the number of lanes.
    constexpr int kSpan = 65536;
    // This is the ceiling of n / kSpan. For example, n = 200000 gives 4 spans, and with L = 5 that
    // is 20 jobs.
    const int spans = (n + kSpan - 1) / kSpan;
    Parallel::forEach (L * spans, [&] (int job)
    {
        if (run.shouldStop())
            return;
        // With 4 spans, job 7 is lane 1, samples 196608 to 200000.
        const int j = job / spans, first = (job % spans) * kSpan, last = std::min (n, first + kSpan);
        const float* h = H.data() + (size_t) j * (size_t) frames;
        rebuilder.rebuildSpan ([&] (int t, float* gains)
                               {
                                   // Soft mask: this lane's share of the whole reconstruction.
                                   for (int b = 0; b < bands; ++b)
                                       gains[b] = (W[(size_t) b * (size_t) K + (size_t) j] * h[t])
                                                / total[(size_t) b * (size_t) frames + (size_t) t];
                               },
                               first, last, out.laneStreamList[(size_t) j].data() + first);
    });
    // Jobs skipped after a stop leave their spans zero, so the result is discarded here.
    if (run.shouldStop())
        return SeparationEnd::cancelled;

    out.laneActivation = activationContrast (H, L, frames, input.events);
    out.separated = true;
    return SeparationEnd::completed;
}
}
