// analyse: decodes a loop (and stems, and reference one-shots) as the plug-in does, runs the analysis with the built-in
// classifier, prints the progress texts to stderr and the summary to stdout, and writes the hit
// list as JSON.
#include "Cli.h"
#include "CliOutput.h"

#include "analysis/AnalysisEngine.h"
#include "analysis/TrainingCorpus.h"
#include "sound/Instruments.h"
#include "sound/SampleBank.h"

#include <iostream>
#include <vector>

namespace
{
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Reads --sensitivity, --bpm, --beats and --no-separate; returns an error text, empty when valid.
juce::String readSettings (const Cli::Args& args, Analysis::Settings& settings)
{
    juce::String error;
    const auto sensitivity = args.number ("sensitivity", error);
    const auto bpm = args.number ("bpm", error);
    const auto beats = args.number ("beats", error);
    if (error.isNotEmpty())
        return error;
    if (sensitivity)
    {
        if (! (*sensitivity >= 0.0 && *sensitivity <= 1.0))
            return "--sensitivity must be from 0 to 1";
        settings.sensitivity = (float) *sensitivity;
    }
    if (bpm)
    {
        if (! (*bpm >= 0.0 && *bpm <= 1000.0))
            return "--bpm must be from 0 (estimate) to 1000";
        settings.bpmHint = *bpm;
    }
    if (beats)
    {
        if (! (*beats >= 0.0 && *beats <= 4096.0))
            return "--beats must be from 0 (derive) to 4096";
        settings.beatsHint = *beats;
    }
    settings.separate = ! args.flag ("no-separate");
    return {};
}

// Each reference's lane from its file name, as stems get theirs; an error text names a file whose
// name names no lane.
juce::String referenceLanes (const juce::StringArray& referencePaths, std::vector<Inst>& lanes)
{
    for (const auto& path : referencePaths)
    {
        const auto lane = instFromFilename (fileFromArgument (path).getFileNameWithoutExtension());
        if (lane == other)
            return "the name of reference '" + path + "' names no lane (e.g. kick.wav, snare-2.wav, hat-open.wav)";
        lanes.push_back (lane);
    }
    return {};
}

// The loop, the stems and the reference one-shots as the plug-in loads them; an error text names a
// file that did not decode and why.
juce::String loadInput (const juce::String& loopPath, const juce::StringArray& stemPaths,
                        const juce::StringArray& referencePaths, const std::vector<Inst>& lanes,
                        Analysis::Input& input)
{
    const auto loop = Engine::decodeSampleFile (fileFromArgument (loopPath));
    if (loop.data == nullptr)
        return "cannot decode '" + loopPath + "': " + loop.error;
    input.mix = loop.data->buffer;
    input.sampleRate = loop.data->sampleRate;

    for (const auto& path : stemPaths)
    {
        const auto stem = Engine::decodeSampleFile (fileFromArgument (path));
        if (stem.data == nullptr)
            return "cannot decode '" + path + "': " + stem.error;
        // A stem whose name names no lane leaves its hits to the classifier.
        auto hint = instFromFilename (fileFromArgument (path).getFileNameWithoutExtension());
        input.stems.push_back ({ stem.data->buffer, stem.data->sampleRate, stem.data->fileName, hint == other ? noInst : hint });
    }

    for (int i = 0; i < referencePaths.size(); ++i)
    {
        const auto reference = Engine::decodeSampleFile (fileFromArgument (referencePaths[i]));
        if (reference.data == nullptr)
            return "cannot decode '" + referencePaths[i] + "': " + reference.error;
        input.references.push_back ({ reference.data->buffer, reference.data->sampleRate, lanes[(size_t) i] });
    }
    return {};
}

// The lane's key; empty for a value that names no lane.
juce::String laneKey (Inst lane)
{
    return lane >= 0 && lane < kNumInst ? juce::String (kTable[(size_t) lane].key) : juce::String();
}

// A flagged hit's lane is other; its suggestion is what plays and exports.
juce::var resultAsJson (const Analysis::Result& result)
{
    juce::Array<juce::var> hits;
    for (const auto& hit : result.hits)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("time", hit.time);
        entry->setProperty ("lane", laneKey (hit.inst));
        entry->setProperty ("suggestion", laneKey (hit.suggestion));
        entry->setProperty ("runnerUp", laneKey (hit.runnerUp));
        entry->setProperty ("velocity", (double) hit.velocity);
        entry->setProperty ("confidence", (double) hit.confidence);
        entry->setProperty ("flagged", hit.flagged);
        hits.add (juce::var (entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("tempo", result.bpm);
    root->setProperty ("loopBeats", result.loopBeats);
    root->setProperty ("summary", result.summary);
    root->setProperty ("hits", hits);
    return juce::var (root);
}

int runAnalyse (const Cli::Args& args)
{
    if (args.positional.size() != 1)
        return Cli::usageError ("analyse needs one loop file");
    Analysis::Settings settings;
    if (const auto error = readSettings (args, settings); error.isNotEmpty())
        return Cli::usageError (error);

    const auto referencePaths = args.list ("refs");
    std::vector<Inst> lanes;
    if (const auto error = referenceLanes (referencePaths, lanes); error.isNotEmpty())
        return Cli::usageError (error);

    Analysis::Input input;
    if (const auto error = loadInput (args.positional[0], args.list ("stems"), referencePaths, lanes, input); error.isNotEmpty())
        return Cli::failure (error);

    const auto classifier = TrainingCorpus::shared();
    const auto result = Analysis::analyse (input, settings, *classifier, {},
                                           [] (float fraction, const juce::String& text)
                                           {
                                               std::cerr << juce::String (juce::roundToInt (fraction * 100.0f)).paddedLeft (' ', 3)
                                                         << "% " << text << std::endl;
                                               return true;
                                           });
    if (result.summary == Analysis::kTooShortSummary)
        return Cli::failure (result.summary);
    Cli::say (result.summary);

    if (args.options.containsKey ("json"))
    {
        const auto json = juce::JSON::toString (resultAsJson (result)) + "\n";
        const juce::MemoryBlock bytes (json.toRawUTF8(), json.getNumBytesAsUTF8());
        if (const auto error = Cli::writeOutputFile (fileFromArgument (args.options["json"]), bytes); error.isNotEmpty())
            return Cli::failure (error);
    }
    return 0;
}
} // namespace

TOLVO_CLI_COMMAND ("analyse", "FILE [--stems F1 F2 ...] [--refs F1 F2 ...] [--no-separate] [--sensitivity S] [--bpm B] [--beats N] [--json OUT]",
                   "finds, classifies and times the hits of a loop (or of stems) and writes them as JSON; --refs adds "
                   "reference one-shots, each taking its lane from its file name",
                   { "stems...", "refs...", "no-separate!", "sensitivity", "bpm", "beats", "json" }, runAnalyse);
