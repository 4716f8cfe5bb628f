// render / render-all: lane default patches (or random variants) to 24-bit WAV files.
#include "Cli.h"
#include "CliAudio.h"

#include "analysis/Dsp.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

namespace
{
// Values read from --seed, --variant and --rate, with the defaults used when an option is absent.
struct RenderSettings
{
    uint32_t seed = 1;
    int64_t variant = 0; // 0: the lane's default patch
    double rate = 44100.0;
};

// Every lane key, comma-separated, for the unknown-lane error message.
juce::String laneList()
{
    juce::StringArray keys;
    for (const auto& row : kTable)
        keys.add (row.key);
    return keys.joinIntoString (", ");
}

// Reads --seed, --variant and --rate; returns an error text, empty when all are valid.
juce::String readSettings (const Cli::Args& args, RenderSettings& s)
{
    juce::String error;
    const auto seed = args.integer ("seed", error);
    const auto variant = args.integer ("variant", error);
    const auto rate = args.number ("rate", error);
    if (error.isNotEmpty())
        return error;
    if (seed)
    {
        // The seed must fit uint32_t, the synthesiser's seed type.
        if (*seed < 0 || *seed > 0xFFFFFFFFll)
            return "--seed must be from 0 to 4294967295";
        s.seed = (uint32_t) *seed;
    }
    if (variant)
    {
        if (*variant < 0)
            return "--variant must be 0 (the default patch) or more";
        s.variant = *variant;
    }
    if (rate)
    {
        // The negated range test also rejects NaN, which fails both comparisons.
        if (! (*rate >= 8000.0 && *rate <= 384000.0))
            return "--rate must be from 8000 to 384000 Hz";
        s.rate = *rate;
    }
    return {};
}

Synth::PatchValues patchFor (Inst lane, const RenderSettings& s)
{
    if (s.variant == 0)
        return Synth::classDefault (lane);
    // Variant N is the N-th draw of a generator seeded for the lane, so each lane's
    // variants are independent and reproducible.
    Dsp::Rng rng ((uint64_t) (lane + 1) * 0x9E3779B97F4A7C15ull);
    // The generator is reseeded from the lane on every call, so variant 3 always draws three times
    // and keeps the last; the cost grows with N.
    Synth::PatchValues p;
    for (int64_t i = 0; i < s.variant; ++i)
        p = Synth::randomVariant (lane, rng);
    return p;
}

// The whole hit, up to the voice's 8-second cap, without the silence after it.
std::vector<float> renderHit (const Synth::PatchValues& patch, const RenderSettings& s)
{
    // The length is eight seconds of samples, e.g. 352800 at 44100 Hz, rendered at full velocity.
    auto samples = Synth::render (patch, s.rate, (int) (8.0 * s.rate), 1.0f, 0.0f, s.seed);
    size_t end = samples.size();
    // Trailing exact zeros are cut, but at least one sample remains, so an all-silent render still
    // writes a one-sample file.
    while (end > 1 && samples[end - 1] == 0.0f)
        --end;
    samples.resize (end);
    return samples;
}

int writeLane (Inst lane, const juce::File& out, const RenderSettings& s)
{
    const auto samples = renderHit (patchFor (lane, s), s);
    if (const auto error = Cli::writeWav24 (out, samples, s.rate); error.isNotEmpty())
        return Cli::failure (error);
    // Reports the trimmed length in seconds, e.g. 22050 samples at 44100 Hz gives 0.500 s.
    Cli::say (out.getFullPathName() + ": " + kTable[(size_t) lane].key + ", "
              + juce::String ((double) samples.size() / s.rate, 3) + " s");
    return 0;
}

int runRender (const Cli::Args& args)
{
    if (args.positional.size() != 2)
        return Cli::usageError ("render needs a lane and an output file");
    const auto lane = instFromKey (args.positional[0]);
    if (lane == noInst)
        return Cli::usageError ("unknown lane '" + args.positional[0] + "' (lanes: " + laneList() + ")");
    RenderSettings settings;
    if (const auto error = readSettings (args, settings); error.isNotEmpty())
        return Cli::usageError (error);
    // Relative paths resolve against the current working directory.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[1]);
    return writeLane (lane, out, settings);
}

int runRenderAll (const Cli::Args& args)
{
    if (args.positional.size() != 1)
        return Cli::usageError ("render-all needs an output folder");
    RenderSettings settings;
    if (const auto error = readSettings (args, settings); error.isNotEmpty())
        return Cli::usageError (error);
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[0]);
    // Only the named folder is created; an existing folder is reused and its lane files
    // overwritten.
    if (! dir.isDirectory() && ! dir.createDirectory().wasOk())
        return Cli::failure ("cannot create folder '" + dir.getFullPathName() + "'");
    // Stops at the first lane that fails; files already written for earlier lanes stay.
    for (const auto& row : kTable)
        if (const int status = writeLane (row.id, dir.getChildFile (juce::String (row.key) + ".wav"), settings); status != 0)
            return status;
    return 0;
}
} // namespace

// No option name ends in "!" or "...", so each of the three must be followed by one value.
TOLVO_CLI_COMMAND ("render", "LANE OUT.wav [--seed N] [--variant N] [--rate HZ]",
                   "writes a lane's default patch (or its random variant N) as a 24-bit WAV",
                   juce::StringArray { "seed", "variant", "rate" }, runRender);

TOLVO_CLI_COMMAND ("render-all", "DIR [--seed N] [--variant N] [--rate HZ]",
                   "writes every lane's default patch (or variant N) to DIR/<lane>.wav",
                   juce::StringArray { "seed", "variant", "rate" }, runRenderAll);
