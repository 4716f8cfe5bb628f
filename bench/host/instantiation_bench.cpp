// How long a host waits for TOLVO: scanning the bundle and opening an instance, the two steps where
// hosts time out. The first open in a process also builds the per-lane default patches, so it is
// reported apart from the later opens.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    const juce::File bundle { TOLVO_VST3_BUNDLE };

    auto start = Clock::now();
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    const auto scanMs = millisecondsSince (start);

    if (found.size() != 1)
    {
        std::printf ("scan of %s found %d classes\n", bundle.getFullPathName().toRawUTF8(), found.size());
        return 1;
    }

    auto openOnce = [&] {
        juce::String error;
        const auto t = Clock::now();
        auto instance = format.createInstanceFromDescription (*found.getFirst(), 48000.0, 512, error);
        const auto ms = millisecondsSince (t);
        if (instance == nullptr)
            std::printf ("open failed: %s\n", error.toRawUTF8());
        return instance != nullptr ? ms : -1.0;
    };

    const auto firstOpenMs = openOnce();
    if (firstOpenMs < 0.0)
        return 1;

    std::vector<double> laterOpens;
    for (int i = 0; i < 15; ++i)
        laterOpens.push_back (openOnce());

    std::printf ("scan (first in process):       %8.1f ms\n", scanMs);
    std::printf ("first open (builds defaults):  %8.1f ms\n", firstOpenMs);
    std::printf ("later open, median of %zu:      %8.1f ms\n", laterOpens.size(), median (laterOpens));
    std::printf ("scan + first open:             %8.1f ms (target: about 150 ms or less)\n", scanMs + firstOpenMs);
    return 0;
}
