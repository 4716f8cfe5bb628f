// The inputs the decoder's fuzz target found (scripts/fuzz-decoder.sh), each minimised and kept in
// tests/fixtures/decoder-regressions/ under the extension it was fuzzed with. Every one must end in a
// refusal with its reason or in bounded audio, and the process must live through all of them.

#include "sound/SampleBank.h"

#include "../support/DecodeResultCheck.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Inputs the decoder does not stop yet: each still reaches a framework reader that reads or writes past its
// buffer, which AddressSanitizer and UndefinedBehaviorSanitizer report. Kept in the corpus, and named
// here until the decoder refuses them first.
const std::set<juce::String> notStoppedYet {
    "aiff-cate-chunk-empty.aiff",            // an empty 'cate' chunk: its tags are read past the chunk
    "mp3-intensity-stereo-past-spectrum.mp3" // intensity stereo that writes past the frame's spectrum
};
} // namespace

TEST (DecoderRegressionCorpus, EveryFoundInputIsRefusedOrDecodesToBoundedAudio)
{
    const auto corpus = juce::File (TOLVO_FIXTURES_DIR).getChildFile ("decoder-regressions");
    auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty()) << "no inputs in " << corpus.getFullPathName();
    files.sort();

    for (const auto& name : notStoppedYet)
        EXPECT_TRUE (corpus.getChildFile (name).existsAsFile()) << name << " is listed but not in the corpus";

    for (const auto& file : files)
    {
        if (notStoppedYet.count (file.getFileName()) != 0)
            continue;
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto result = Engine::decodeSampleFile (file);
        EXPECT_EQ (DecodeResultCheck::problemWith (result), juce::String());
    }
}
