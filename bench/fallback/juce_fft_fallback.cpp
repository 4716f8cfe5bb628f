// Baseline for bench/fft_bench.cpp: the same framework FFT calls, in a program whose JUCE modules
// are compiled without FFTW, so the framework falls back to its own complex FFT.

#include "../FftTimings.h"

#if JUCE_DSP_USE_STATIC_FFTW || JUCE_DSP_USE_SHARED_FFTW
 #error "the baseline must be built without FFTW"
#endif

BENCHMARK (FftTimings::juceRealRoundTrip) TOLVO_FFT_SIZES;
