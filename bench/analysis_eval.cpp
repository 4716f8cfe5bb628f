// Wall time and peak memory of Analysis::analyse on synthesised stereo loops of 2, 8 and 30 s with
// separation on and off, and on four 30 s stems. Every configuration runs in a child process of
// its own, so its peak resident size is its own; the corpus is built first in every child and its
// footprint is shown apart ("base"). The first run's peak is shown beside the peak over all runs:
// memory the allocator keeps from one run raises the resident size of the next. "fftw" is the most
// memory FFTW held at once, corpus build included, against the reserve it falls back on when the
// heap has no room (src/analysis/FftReserve.h): it must stay well below.
//
//   tolvo_eval_analysis            all configurations
//   tolvo_eval_analysis 30 sep     one: seconds, then sep | nosep | stems
//   tolvo_eval_analysis 30 sep stages   the same, with the time at every progress report

#include "analysis/AnalysisEngine.h"
#include "analysis/FftReserve.h"
#include "analysis/ParallelFor.h"
#include "analysis/TrainingCorpus.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr double kRate = 44100.0;
    constexpr double kBpm = 120.0;

    struct Note
    {
        Inst lane;
        double beat;
        float velocity;
    };

    // One bar of a busy kit groove: kick, snare, closed and open hats, clap, toms, ride, shaker,
    // cowbell.
    std::vector<Note> barPattern (int bar)
    {
        std::vector<Note> notes {
            { kick, 0.0, 1.0f }, { kick, 1.5, 0.8f }, { kick, 2.0, 0.95f }, { snare, 1.0, 0.9f }, { snare, 3.0, 0.9f },
            { clap, 3.0, 0.6f }, { hatO, 3.5, 0.7f }, { cowbell, 2.5, 0.5f },
        };
        for (int e = 0; e < 8; ++e)
        {
            if (e != 7)
                notes.push_back ({ hatC, e * 0.5, e % 2 == 0 ? 0.8f : 0.5f });
            notes.push_back ({ shaker, e * 0.5 + 0.25, 0.35f });
        }
        if (bar % 4 == 3)
        {
            notes.push_back ({ tomH, 2.5, 0.8f });
            notes.push_back ({ tomM, 2.75, 0.8f });
            notes.push_back ({ tomL, 3.25, 0.85f });
        }
        if (bar % 2 == 1)
            notes.push_back ({ ride, 0.0, 0.6f });
        return notes;
    }

    juce::AudioBuffer<float> renderLoop (double seconds, const std::vector<Inst>& onlyLanes = {})
    {
        const int length = (int) (seconds * kRate);
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        const double beatSeconds = 60.0 / kBpm;
        const int bars = (int) std::ceil (seconds / (4.0 * beatSeconds));
        uint32_t seed = 1;
        for (int bar = 0; bar < bars; ++bar)
            for (const auto& note : barPattern (bar))
            {
                if (! onlyLanes.empty() && std::find (onlyLanes.begin(), onlyLanes.end(), note.lane) == onlyLanes.end())
                    continue;
                const int start = (int) std::lround ((bar * 4.0 + note.beat) * beatSeconds * kRate);
                if (start >= length)
                    continue;
                const auto hit = Synth::render (Synth::classDefault (note.lane), kRate, std::min (length - start, 33075),
                                                note.velocity, 0.0f, seed++);
                const float pan = 0.5f + 0.3f * std::sin ((float) note.lane);
                for (size_t i = 0; i < hit.size(); ++i)
                {
                    buffer.addSample (0, start + (int) i, hit[i] * (1.0f - pan) * 1.2f);
                    buffer.addSample (1, start + (int) i, hit[i] * pan * 1.2f);
                }
            }
        return buffer;
    }

    long peakKb()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // Resident size now, in MB.
    double residentMb()
    {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    double cpuMs()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    struct Measurement
    {
        double bestMs = 0.0, medianMs = 0.0, cpuMs = 0.0;
        long baseKb = 0, firstPeakKb = 0;
        int hits = 0;
        bool separated = false;
    };

    bool showStages = false;

    Measurement measure (double seconds, const std::string& mode)
    {
        const auto classifier = TrainingCorpus::shared();
        Analysis::Input input;
        Analysis::Settings settings;
        settings.separate = mode != "nosep";
        if (mode == "stems")
        {
            const std::vector<std::vector<Inst>> groups { { kick }, { snare, clap }, { hatC, hatO, shaker, ride },
                                                          { tomL, tomM, tomH, cowbell } };
            const Inst hints[] = { kick, snare, noInst, noInst };
            for (size_t g = 0; g < groups.size(); ++g)
                input.stems.push_back ({ renderLoop (seconds, groups[g]), kRate, "stem.wav", hints[g] });
        }
        else
        {
            input.mix = renderLoop (seconds);
            input.sampleRate = kRate;
        }

        Measurement m;
        m.baseKb = peakKb();
        std::vector<double> times;
        double cpuBefore = 0.0;
        for (int run = 0; run < 4; ++run)
        {
            if (run == 1)
                cpuBefore = cpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            Analysis::ProgressFn progress;
            if (showStages && (run == 0 || run == 3))
                progress = [t0, cpu0 = cpuMs()] (float, const juce::String& text)
                {
                    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
                    std::printf ("    %8.1f ms  cpu %8.1f ms  resident %6.1f MB  %s\n", ms, cpuMs() - cpu0, residentMb(),
                                 text.toRawUTF8());
                    return true;
                };
            const auto result = Analysis::analyse (input, settings, *classifier, {}, progress);
            const auto t1 = std::chrono::steady_clock::now();
            if (run == 0)
            {
                m.firstPeakKb = peakKb();
                m.hits = (int) result.hits.size();
                m.separated = result.separated;
                continue; // first run warms the per-thread tools and the allocator
            }
            times.push_back (std::chrono::duration<double, std::milli> (t1 - t0).count());
        }
        m.cpuMs = (cpuMs() - cpuBefore) / (double) times.size();
        std::sort (times.begin(), times.end());
        m.bestMs = times.front();
        m.medianMs = times[times.size() / 2];
        return m;
    }

    int runOne (double seconds, const std::string& mode)
    {
        const auto m = measure (seconds, mode);
        std::printf ("%5.0f s  %-6s  median %7.1f ms  best %7.1f ms  cpu %7.1f ms  peak %6.1f MB (first run %6.1f)  base %5.1f MB  hits %4d  separated %d  fftw %4.2f of %4.1f MB\n",
                     seconds, mode.c_str(), m.medianMs, m.bestMs, m.cpuMs, (double) peakKb() / 1024.0,
                     (double) m.firstPeakKb / 1024.0, (double) m.baseKb / 1024.0,
                     m.hits, m.separated ? 1 : 0, (double) FftReserve::mostBytesHeld() / (1024.0 * 1024.0),
                     (double) FftReserve::kReserveBytes / (1024.0 * 1024.0));
        std::fflush (stdout);
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc >= 3)
    {
        showStages = argc > 3 && std::strcmp (argv[3], "stages") == 0;
        return runOne (std::atof (argv[1]), argv[2]);
    }

    std::printf ("Analysis::analyse on synthesised stereo loops at 120 BPM (%u cores, %d pool helpers)\n",
                 std::thread::hardware_concurrency(), Parallel::helperCount());
    const std::pair<double, const char*> configs[] = { { 2, "nosep" }, { 2, "sep" }, { 8, "nosep" }, { 8, "sep" },
                                                       { 30, "nosep" }, { 30, "sep" }, { 30, "stems" } };
    for (const auto& [seconds, mode] : configs)
    {
        std::fflush (stdout);
        const pid_t child = fork();
        if (child == 0)
            _exit (runOne (seconds, mode));
        int status = 0;
        waitpid (child, &status, 0);
    }
    return 0;
}
