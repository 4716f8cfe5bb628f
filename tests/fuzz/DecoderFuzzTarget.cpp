// libFuzzer target over the decoder's one entry point (built by scripts/fuzz-decoder.sh). Each input is
// written to a file and decoded as a dropped sample would be. The file's extension picks the reader, so a
// run fuzzes one format: TOLVO_FUZZ_EXTENSION names it (default .wav). A sanitizer report, a signal, a
// decode over the run's time or memory limit, or a result that is neither a refusal with its reason nor
// bounded audio (tests/support/DecodeResultCheck.h) is a finding. Each mutation is followed by new Ogg and
// FLAC checksums (ChecksumRepair.h). With TOLVO_FUZZ_REPORT set, every input's outcome is printed, which
// shows what a seed or a finding decodes to.

#include "sound/SampleBank.h"

#include "../support/DecodeResultCheck.h"
#include "ChecksumRepair.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::File inputFile;
bool reportEach = false;

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String();
}

// Memory where there is such a folder: an input is written for every execution.
juce::File scratchFolder()
{
    if (const auto dir = environment ("TOLVO_FUZZ_DIR"); dir.isNotEmpty())
        return juce::File (dir);
    if (const juce::File shm ("/dev/shm"); shm.isDirectory())
        return shm;
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

void removeInputFile()
{
    inputFile.deleteFile();
}

bool writeInput (const std::uint8_t* data, size_t size)
{
    std::FILE* out = std::fopen (inputFile.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite (data, 1, size, out) == size;
    return std::fclose (out) == 0 && written;
}

void report (const Engine::DecodeResult& result)
{
    if (result.data == nullptr)
    {
        std::fprintf (stderr, "refused: %s\n", result.error.toRawUTF8());
        return;
    }
    const auto& buffer = result.data->buffer;
    std::fprintf (stderr, "decoded: %d channel(s), %d frames at %g Hz\n", buffer.getNumChannels(), buffer.getNumSamples(),
                  result.data->sampleRate);
}
} // namespace

// UBSan reports end the input like any other fault. The framework's own known faults stay suppressed, as
// in the sanitizer pass of the test suite.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" TOLVO_UBSAN_SUPPRESSIONS;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto extension = environment ("TOLVO_FUZZ_EXTENSION");
    if (extension.isEmpty())
        extension = ".wav";
    else if (! extension.startsWithChar ('.'))
        extension = "." + extension;

    // One file per process: a run's minimising and merging start processes of their own beside it.
    inputFile = scratchFolder().getChildFile ("tolvo-fuzz-" + juce::String ((int) ::getpid()) + extension);
    std::atexit (removeInputFile);
    reportEach = environment ("TOLVO_FUZZ_REPORT").isNotEmpty();
    return 0;
}

extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
    size = LLVMFuzzerMutate (data, size, maxSize);
    ChecksumRepair::repairOggPages (data, size);
    ChecksumRepair::repairFlacFrames (data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (! writeInput (data, size))
    {
        std::fprintf (stderr, "cannot write %s\n", inputFile.getFullPathName().toRawUTF8());
        std::exit (2);
    }

    const auto result = Engine::decodeSampleFile (inputFile);
    if (reportEach)
        report (result);

    if (const auto problem = DecodeResultCheck::problemWith (result); problem.isNotEmpty())
    {
        std::fprintf (stderr, "decoder result out of bounds: %s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
