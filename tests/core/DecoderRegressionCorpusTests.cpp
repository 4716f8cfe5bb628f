// The inputs the decoder's fuzz target found (scripts/fuzz-decoder.sh), each minimised and kept in
// tests/fixtures/decoder-regressions/ under the extension it was fuzzed with. Every one must end in a
// refusal with its reason or in bounded audio, and the process must live through all of them.

#include "sound/SampleBank.h"

#include "../support/DecodeResultCheck.h"

#include <gtest/gtest.h>

TEST (DecoderRegressionCorpus, EveryFoundInputIsRefusedOrDecodesToBoundedAudio)
{
    const auto corpus = juce::File (TOLVO_FIXTURES_DIR).getChildFile ("decoder-regressions");
    auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty()) << "no inputs in " << corpus.getFullPathName();
    files.sort();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto result = Engine::decodeSampleFile (file);
        EXPECT_EQ (DecodeResultCheck::problemWith (result), juce::String());
    }
}
