#include "sound/SampleBank.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace Engine
{

SampleBank::SampleBank (std::vector<VelocityZone> zonesToUse)
    : zones (std::move (zonesToUse))
{
    zones.erase (std::remove_if (zones.begin(), zones.end(), [] (const VelocityZone& z) { return z.samples.empty(); }),
                 zones.end());
    std::sort (zones.begin(), zones.end(), [] (const VelocityZone& a, const VelocityZone& b) { return a.lo < b.lo; });
}

//==============================================================================
juce::AudioFormatManager& sharedFormatManager()
{
    static juce::AudioFormatManager manager;
    static std::once_flag registered;

    std::call_once (registered, [] {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
       #if JUCE_MAC || JUCE_IOS
        manager.registerFormat (new juce::CoreAudioFormat(), false);
       #endif
        manager.registerFormat (new juce::MP3AudioFormat(), false);
    });

    return manager;
}

namespace
{
// The first format that claims the file by its extension and gives a reader wins.
std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& manager, const juce::File& file)
{
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            continue;

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return {};
}

// Some readers loop forever or divide by zero on frame sizes their headers make up (no bytes per
// frame, or frames larger than their read buffer), so only plausible layouts are read.
bool plausibleLayout (const juce::AudioFormatReader& reader)
{
    return reader.numChannels >= 1 && reader.numChannels <= 64
        && reader.bitsPerSample >= 8 && reader.bitsPerSample <= 32;
}

double usableSampleRate (double claimed)
{
    return claimed > 0.0 ? claimed : kFallbackSampleRate; // also catches NaN
}

// 30 s at the file's rate, never more than the file claims, never more than the absolute cap.
juce::int64 framesToDecode (double rate, juce::int64 claimedLength)
{
    const auto thirtySeconds = (juce::int64) std::trunc (std::min (rate, kMaxFileSampleRate) * kMaxDecodeSeconds);
    return std::min ({ thirtySeconds, claimedLength, (juce::int64) kMaxDecodedFrames });
}

// Reads in chunks so that a failing read leaves only the frames it could not deliver silent.
void readFrames (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer)
{
    constexpr int chunk = 1 << 16;
    const int total = buffer.getNumSamples();

    for (int start = 0; start < total; start += chunk)
    {
        const int n = std::min (chunk, total - start);

        if (! reader.read (&buffer, start, n, start, true, true))
        {
            buffer.clear (start, total - start);
            return;
        }
    }
}

void silenceNonFinite (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
}
} // namespace

std::shared_ptr<const SampleData> loadSampleFile (const juce::File& file)
{
    auto& manager = sharedFormatManager();

    if (manager.getNumKnownFormats() == 0)
        return {};

    auto reader = openReader (manager, file);

    if (reader == nullptr || reader->lengthInSamples < 1 || ! plausibleLayout (*reader))
        return {};

    const double rate = usableSampleRate (reader->sampleRate);

    if (rate > kMaxFileSampleRate)
        return {};

    const auto frames = framesToDecode (rate, reader->lengthInSamples);

    if (frames < 1)
        return {};

    try
    {
        auto data = std::make_shared<SampleData>();
        data->sampleRate = rate;
        data->fileName = file.getFileName();
        data->buffer.setSize (reader->numChannels >= 2 ? 2 : 1, (int) frames);
        data->buffer.clear();

        readFrames (*reader, data->buffer);
        silenceNonFinite (data->buffer);
        return data;
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

//==============================================================================
std::shared_ptr<const SampleBank> makeDroppedBank (const std::vector<std::shared_ptr<const SampleData>>& samples)
{
    std::vector<std::shared_ptr<const SampleData>> decoded;

    for (const auto& s : samples)
        if (s != nullptr)
            decoded.push_back (s);

    if (decoded.empty())
        return {};

    const auto n = decoded.size();
    const float step = 1.0f / (float) n;
    std::vector<VelocityZone> zones;

    for (size_t i = 0; i < n; ++i)
    {
        VelocityZone zone;
        zone.lo = (float) i * step;
        zone.hi = i + 1 == n ? 1.0f : (float) (i + 1) * step;
        zone.samples.push_back (decoded[i]);
        zones.push_back (std::move (zone));
    }

    return std::make_shared<const SampleBank> (std::move (zones));
}

std::shared_ptr<const SampleBank> loadDroppedBank (const std::vector<juce::File>& files)
{
    std::vector<std::shared_ptr<const SampleData>> samples;

    for (const auto& f : files)
        samples.push_back (loadSampleFile (f));

    return makeDroppedBank (samples);
}

//==============================================================================
int chooseZone (const SampleBank& bank, float velocity)
{
    const auto& zones = bank.zones;

    for (size_t i = 0; i < zones.size(); ++i)
        if (zones[i].lo <= velocity && velocity <= zones[i].hi)
            return (int) i;

    int best = -1;
    float bestDistance = 1.0e9f;

    for (size_t i = 0; i < zones.size(); ++i)
    {
        const auto& z = zones[i];
        const float distance = z.lo > velocity ? z.lo - velocity
                             : velocity > z.hi ? velocity - z.hi
                                               : 0.0f;

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = (int) i;
        }
    }

    return best;
}

const std::shared_ptr<const SampleData>* pickRoundRobin (const VelocityZone& zone, int zoneIndex, RoundRobinState& rr)
{
    const auto& samples = zone.samples;

    if (samples.empty())
        return nullptr;

    if (samples.size() == 1 || zoneIndex < 0 || (size_t) zoneIndex >= rr.counters.size())
        return &samples.front();

    const juce::uint32 count = rr.counters[(size_t) zoneIndex].fetch_add (1);
    return &samples[count % (juce::uint32) samples.size()];
}

} // namespace Engine
