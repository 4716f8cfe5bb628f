// How long a host waits for TOLVO: scanning the bundle and opening an instance, the two steps where
// hosts time out. A host scans in a fresh process, and the first instance in a process also builds
// the per-lane default patches, so each figure is taken in a fresh child process of this program
// and the median over several children is reported.

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kChildren = 9;
constexpr int kLaterOpens = 10;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// CPU time of the whole process (all threads), in milliseconds: on a busy machine it shows the work
// apart from the wait for a core.
double processCpuMilliseconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
    return ms (usage.ru_utime) + ms (usage.ru_stime);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// One fresh process: prints "scan firstOpen laterOpenMedian cpuOfScanAndFirstOpen" in milliseconds.
int measureOnce()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    const juce::File bundle { TOLVO_VST3_BUNDLE };

    const auto cpuStart = processCpuMilliseconds();
    auto start = Clock::now();
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    const auto scanMs = millisecondsSince (start);

    if (found.size() != 1)
        return 1;

    auto openOnce = [&] {
        juce::String error;
        const auto t = Clock::now();
        auto instance = format.createInstanceFromDescription (*found.getFirst(), 48000.0, 512, error);
        return instance != nullptr ? millisecondsSince (t) : -1.0;
    };

    const auto firstOpenMs = openOnce();
    const auto cpuMs = processCpuMilliseconds() - cpuStart;
    std::vector<double> later;
    for (int i = 0; i < kLaterOpens; ++i)
        later.push_back (openOnce());

    if (firstOpenMs < 0.0 || *std::min_element (later.begin(), later.end()) < 0.0)
        return 1;

    std::printf ("%f %f %f %f\n", scanMs, firstOpenMs, median (later), cpuMs);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == "--once")
        return measureOnce();

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<double> scan, first, later, total, cpu;

    for (int i = 0; i < kChildren; ++i)
    {
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { self, "--once" }, juce::ChildProcess::wantStdOut))
            return 1;

        const auto values = juce::StringArray::fromTokens (child.readAllProcessOutput(), " \n", "");
        if (child.getExitCode() != 0 || values.size() < 4)
        {
            std::printf ("scanning or opening %s failed\n", TOLVO_VST3_BUNDLE);
            return 1;
        }

        scan.push_back (values[0].getDoubleValue());
        first.push_back (values[1].getDoubleValue());
        later.push_back (values[2].getDoubleValue());
        total.push_back (scan.back() + first.back());
        cpu.push_back (values[3].getDoubleValue());
    }

    std::printf ("medians over %d fresh processes\n", kChildren);
    std::printf ("scan (loads the bundle, first instance):  %7.1f ms\n", median (scan));
    std::printf ("first open after the scan:                %7.1f ms\n", median (first));
    std::printf ("later open (median of %d):                %7.1f ms\n", kLaterOpens, median (later));
    std::printf ("scan + first open:                        %7.1f ms (target: about 150 ms or less)\n", median (total));
    std::printf ("scan + first open, fastest / slowest:     %7.1f / %.1f ms\n",
                 *std::min_element (total.begin(), total.end()), *std::max_element (total.begin(), total.end()));
    std::printf ("scan + first open, CPU time of process:   %7.1f ms\n", median (cpu));
    return 0;
}
