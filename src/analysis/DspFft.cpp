/*
 * Wraps the framework's real-only FFT as a forward transform into separate real and imaginary bin
 * arrays plus a rescaled inverse, and builds a Hann-windowed short-time spectrogram with it.
 * RealFft keeps one interleaved work buffer that forward and inverse both overwrite, so one
 * instance cannot serve two calls at once. The constructor runs one impulse round trip to fix
 * invScale before any caller uses the inverse. stft sizes its FFT to the next power of two at or
 * above the window, centres frame t on sample t*hop, and stores re, im and magnitude row by row,
 * one row per frame.
 */
#include "analysis/Dsp.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{

RealFft::RealFft (int order)
    : n (1 << order), fft (order), work ((size_t) (2 * n), 0.0f), invScale (1.0f)
{
    // Calibrate the inverse with an impulse, so the round trip is exact whichever engine
    // the framework picked and whatever its scaling convention.
    const auto bins = (size_t) (n / 2 + 1);
    std::vector<float> impulse ((size_t) n, 0.0f), re (bins), im (bins), out ((size_t) n);
    impulse[0] = 1.0f;
    forward (impulse.data(), re.data(), im.data());
    inverse (re.data(), im.data(), out.data());

    // If the round trip yields zero at sample 0, the scale stays at 1.
    if (std::abs (out[0]) > 1e-9f)
        invScale = 1.0f / out[0];
}

void RealFft::forward (const float* in, float* re, float* im)
{
    std::fill (work.begin(), work.end(), 0.0f);
    // Only the first n floats carry input. The rest of the 2n-float buffer is zeroed room for the
    // in-place transform's interleaved complex output.
    std::copy (in, in + n, work.begin());
    fft.performRealOnlyForwardTransform (work.data(), true);

    // Bin k sits at work[2k] (real) and work[2k+1] (imaginary). With n = 8 this copies bins 0 to
    // 4.
    for (int k = 0; k <= n / 2; ++k)
    {
        re[k] = work[(size_t) (2 * k)];
        im[k] = work[(size_t) (2 * k + 1)];
    }
}

void RealFft::inverse (const float* re, const float* im, float* out)
{
    for (int k = 0; k <= n / 2; ++k)
    {
        work[(size_t) (2 * k)] = re[k];
        work[(size_t) (2 * k + 1)] = im[k];
    }

    // Some engines read the whole spectrum, so give them the conjugate mirror.
    for (int k = n / 2 + 1; k < n; ++k)
    {
        work[(size_t) (2 * k)] = re[n - k];
        work[(size_t) (2 * k + 1)] = -im[n - k];
    }

    fft.performRealOnlyInverseTransform (work.data());

    // After the inverse, only the first n floats of work hold the time signal.
    for (int i = 0; i < n; ++i)
        out[i] = work[(size_t) i] * invScale;
}

void stft (const float* samples, int count, int window, int hop, Spectrogram& out)
{
    out.frames = 0;
    out.bins = 0;
    out.win = window;
    out.hop = hop;

    if (window < 1 || hop < 1)
    {
        out.re.clear();
        out.im.clear();
        out.mag.clear();
        return;
    }

    count = std::max (count, 0);

    // Picks the smallest power of two not below the window. A window of 1000 gives order 10 and
    // size 1024, and the unused tail of each frame stays zero-padded.
    int order = 0;
    while ((1 << order) < window)
        ++order;

    RealFft fft (order);
    const int size = fft.n;

    std::vector<float> hann ((size_t) window);
    for (int i = 0; i < window; ++i)
        hann[(size_t) i] = 0.5f - 0.5f * std::cos (6.2831855f * (float) i / (float) window);

    // A count of 1000 with hop 256 gives 4 frames. Bins follow the window, not the padded FFT
    // size, so higher padded bins are dropped.
    out.frames = count / hop + 1;
    out.bins = window / 2 + 1;
    // Every cell is written below; resizing keeps the storage of a spectrogram that is reused.
    const auto cells = (size_t) out.frames * (size_t) out.bins;
    out.re.resize (cells);
    out.im.resize (cells);
    out.mag.resize (cells);

    std::vector<float> frame ((size_t) size, 0.0f), re ((size_t) (size / 2 + 1)), im ((size_t) (size / 2 + 1));
    const int half = window / 2;

    for (int t = 0; t < out.frames; ++t)
    {
        // Frames are centred, so frame 0 begins half a window before sample 0. Samples outside
        // 0..count-1 read as zero.
        const long long start = (long long) t * hop - half;

        for (int i = 0; i < window; ++i)
        {
            const long long index = start + i;
            frame[(size_t) i] = (index >= 0 && index < count) ? samples[index] * hann[(size_t) i] : 0.0f;
        }

        fft.forward (frame.data(), re.data(), im.data());

        const auto row = (size_t) t * (size_t) out.bins;
        for (int k = 0; k < out.bins; ++k)
        {
            const float r = re[(size_t) k], m = im[(size_t) k];
            out.re[row + (size_t) k] = r;
            out.im[row + (size_t) k] = m;
            out.mag[row + (size_t) k] = std::sqrt (r * r + m * m);
        }
    }
}

} // namespace Dsp
