#pragma once

// Simple drum-like test signals at 44100 Hz, built from formulas so the analysis tests need
// neither sample files nor the synthesiser.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace TestSignals
{
    constexpr double kRate = 44100.0;

    // A low thump: a sine gliding from 120 Hz down to 50 Hz under a 60 ms decay.
    inline void addKick (std::vector<float>& x, double time, float amp = 0.9f)
    {
        const int start = (int) std::lround (time * kRate);
        double phase = 0.0;
        for (int i = 0; i < 11025 && start + i < (int) x.size(); ++i)
        {
            const double t = i / kRate;
            const double hz = 50.0 + 70.0 * std::exp (-t / 0.03);
            phase += 2.0 * juce::MathConstants<double>::pi * hz / kRate;
            if (start + i >= 0)
                x[(size_t) (start + i)] += amp * (float) (std::exp (-t / 0.06) * std::sin (phase));
        }
    }

    // A short hiss: differentiated white noise under a 12 ms decay.
    inline void addHat (std::vector<float>& x, double time, float amp = 0.5f, uint32_t seed = 1)
    {
        const int start = (int) std::lround (time * kRate);
        uint32_t s = seed * 2654435761u + 12345u;
        float previous = 0.0f;
        for (int i = 0; i < 2646 && start + i < (int) x.size(); ++i)
        {
            s = s * 1664525u + 1013904223u;
            const float white = (float) (s >> 8) / 8388608.0f - 1.0f;
            const float bright = white - previous;
            previous = white;
            if (start + i >= 0)
                x[(size_t) (start + i)] += amp * 0.5f * bright * (float) std::exp (-(i / kRate) / 0.012);
        }
    }

    // A snare-like hit: a 190 Hz tone with a noise burst.
    inline void addSnare (std::vector<float>& x, double time, float amp = 0.7f, uint32_t seed = 7)
    {
        const int start = (int) std::lround (time * kRate);
        uint32_t s = seed * 2246822519u + 3266489917u;
        for (int i = 0; i < 8820 && start + i < (int) x.size(); ++i)
        {
            s = s * 1664525u + 1013904223u;
            const float white = (float) (s >> 8) / 8388608.0f - 1.0f;
            const double t = i / kRate;
            const double tone = std::exp (-t / 0.05) * std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * t);
            const double noise = std::exp (-t / 0.07) * white;
            if (start + i >= 0)
                x[(size_t) (start + i)] += amp * (float) (0.5 * tone + 0.5 * noise);
        }
    }

    inline juce::AudioBuffer<float> toBuffer (const std::vector<float>& x, int channels = 1)
    {
        juce::AudioBuffer<float> buffer (channels, (int) x.size());
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, x.data(), (int) x.size());
        return buffer;
    }

    // Two bars at 120 BPM: kicks on the beats, hats on the off-beats and on beats 1 and 3 of
    // each bar together with the kick, snares on beats 2 and 4.
    struct Loop
    {
        std::vector<float> audio;
        std::vector<double> kickTimes, hatTimes, snareTimes;
    };

    inline Loop kickHatLoop (double seconds = 4.0, bool snares = false)
    {
        Loop loop;
        loop.audio.assign ((size_t) (seconds * kRate), 0.0f);
        for (int beat = 0; beat < (int) (seconds * 2.0); ++beat)
        {
            const double t = beat * 0.5;
            if (snares && beat % 2 == 1)
            {
                addSnare (loop.audio, t, 0.7f, (uint32_t) beat + 3);
                loop.snareTimes.push_back (t);
            }
            else
            {
                addKick (loop.audio, t);
                loop.kickTimes.push_back (t);
            }
            if (beat % 2 == 0)
            {
                addHat (loop.audio, t, 0.5f, (uint32_t) beat + 100);
                loop.hatTimes.push_back (t);
            }
            addHat (loop.audio, t + 0.25, 0.5f, (uint32_t) beat + 200);
            loop.hatTimes.push_back (t + 0.25);
        }
        return loop;
    }
}
