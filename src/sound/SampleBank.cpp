/*
 * Builds velocity-zoned banks and picks what a hit plays. makeDroppedBank spreads samples over
 * equal velocity ranges. chooseZone turns a velocity into a zone index, and pickRoundRobin takes
 * that index to choose among the zone's samples with that zone's atomic counter.
 */
#include "sound/SampleBank.h"

#include <algorithm>

namespace Engine
{

SampleBank::SampleBank (std::vector<VelocityZone> zonesToUse)
    : zones (std::move (zonesToUse))
{
    // With empty zones removed, chooseZone never selects a zone with nothing to play.
    zones.erase (std::remove_if (zones.begin(), zones.end(), [] (const VelocityZone& z) { return z.samples.empty(); }),
                 zones.end());
    std::sort (zones.begin(), zones.end(), [] (const VelocityZone& a, const VelocityZone& b) { return a.lo < b.lo; });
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
        // The top bound is set to 1 rather than computed, so velocity 1 always lies inside the
        // last zone. n = 4 gives 0-0.25, 0.25-0.5, 0.5-0.75 and 0.75-1; a shared bound such as
        // 0.25 plays the lower zone.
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

    // The strict < keeps the first of equally near zones: zones 0-0.25 and 0.75-1 at velocity 0.5
    // are both 0.25 away, giving 0.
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

    // fetch_add returns the old count, so three samples play 0, 1, 2, 0 and so on; the returned
    // pointer stays valid only while the caller holds the bank.
    const juce::uint32 count = rr.counters[(size_t) zoneIndex].fetch_add (1);
    return &samples[count % (juce::uint32) samples.size()];
}

} // namespace Engine
