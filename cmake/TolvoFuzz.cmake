# The decoder's fuzz target, for a clang build of its own (scripts/fuzz-decoder.sh configures one in
# build-fuzz/). The core library and the framework modules it decodes with carry libFuzzer's coverage
# counters, so the framework's readers guide the fuzzer as much as the project's own probes do; both and
# the target run under AddressSanitizer and UndefinedBehaviorSanitizer. libmpg123, which decodes MPEG audio,
# is the system's own build: it runs without either, and a fault in it shows as a crash. Only this target is
# built there: the plug-in does not link the sanitizers' runtimes the instrumented core library then needs.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOLVO_BUILD_FUZZ needs clang (libFuzzer); scripts/fuzz-decoder.sh configures it")
endif()

set(TOLVO_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer)
target_compile_options(tolvo_core PRIVATE -fsanitize=fuzzer-no-link ${TOLVO_FUZZ_SANITIZERS})
target_compile_options(tolvo_juce_modules PRIVATE -fsanitize=fuzzer-no-link ${TOLVO_FUZZ_SANITIZERS})

add_executable(tolvo_fuzz_decoder
    ${CMAKE_SOURCE_DIR}/tests/fuzz/DecoderFuzzTarget.cpp
    ${CMAKE_SOURCE_DIR}/tests/fuzz/ChecksumRepair.cpp)
target_compile_options(tolvo_fuzz_decoder PRIVATE -fsanitize=fuzzer ${TOLVO_FUZZ_SANITIZERS})
target_link_options(tolvo_fuzz_decoder PRIVATE -fsanitize=fuzzer ${TOLVO_FUZZ_SANITIZERS})
target_link_libraries(tolvo_fuzz_decoder PRIVATE tolvo_core tolvo_juce_modules)
target_compile_definitions(tolvo_fuzz_decoder PRIVATE
    TOLVO_UBSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/scripts/sanitizers/ubsan.supp")
