find_package(benchmark REQUIRED)

# Signal work runs with denormals flushed, as in the plug-in: every program here sets it before main().
set(TOLVO_FLUSH_DENORMALS ${CMAKE_SOURCE_DIR}/bench/FlushDenormals.cpp)

# Every bench/*_bench.cpp is its own Google Benchmark program.
file(GLOB TOLVO_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
foreach(source ${TOLVO_BENCH_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_bench$" "" name ${name})
    add_executable(tolvo_bench_${name} ${source} ${TOLVO_FLUSH_DENORMALS})
    target_link_libraries(tolvo_bench_${name} PRIVATE tolvo_core tolvo_juce benchmark::benchmark benchmark::benchmark_main)
endforeach()

# Every bench/*_eval.cpp is a plain evaluation program with its own main.
file(GLOB TOLVO_EVAL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_eval.cpp)
foreach(source ${TOLVO_EVAL_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_eval$" "" name ${name})
    add_executable(tolvo_eval_${name} ${source} ${TOLVO_FLUSH_DENORMALS})
    target_link_libraries(tolvo_eval_${name} PRIVATE tolvo_core tolvo_juce)
endforeach()

# The command-line tool: bench/cli/*.cpp.
file(GLOB TOLVO_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/cli/*.cpp)
if(TOLVO_CLI_SOURCES)
    add_executable(tolvo-cli ${TOLVO_CLI_SOURCES} ${TOLVO_FLUSH_DENORMALS})
    target_link_libraries(tolvo-cli PRIVATE tolvo_core tolvo_juce)

    # The tool's own commands, run as a user would; the error cases must exit non-zero.
    add_test(NAME tolvo_cli.render_all COMMAND tolvo-cli render-all ${TOLVO_TEST_OUTPUT_DIR}/cli-render-all)
    add_test(NAME tolvo_cli.render_variant COMMAND tolvo-cli render hatO ${TOLVO_TEST_OUTPUT_DIR}/cli-hatO-variant3.wav
        --variant 3 --seed 7 --rate 48000)
    # Error cases: a clear message and a non-zero exit status (a crash does not pass).
    set(expect_failure [=[out=$("$0" "$@" 2>&1); rc=$?; echo "$out"; [ $rc -ne 0 ] && [ $rc -lt 128 ] && echo "$out" | grep -q "$TOLVO_EXPECT"]=])
    add_test(NAME tolvo_cli.unknown_lane COMMAND ${CMAKE_COMMAND} -E env "TOLVO_EXPECT=unknown lane 'snaredrum'"
        sh -c "${expect_failure}" $<TARGET_FILE:tolvo-cli> render snaredrum ${TOLVO_TEST_OUTPUT_DIR}/cli-none.wav)
    add_test(NAME tolvo_cli.reference_without_lane COMMAND ${CMAKE_COMMAND} -E env "TOLVO_EXPECT=reference 'mystery.wav' names no lane"
        sh -c "${expect_failure}" $<TARGET_FILE:tolvo-cli> analyse loop.wav --refs kick.wav mystery.wav)
    add_test(NAME tolvo_cli.unwritable_path COMMAND ${CMAKE_COMMAND} -E env "TOLVO_EXPECT=does not exist"
        sh -c "${expect_failure}" $<TARGET_FILE:tolvo-cli> render kick ${TOLVO_TEST_OUTPUT_DIR}/no-such-folder/kick.wav)
    # A file with no audio in it is a failure, not a loop of silence.
    add_test(NAME tolvo_cli.analyse_no_audio COMMAND ${CMAKE_COMMAND} -E env "TOLVO_EXPECT=not an audio file"
        sh -c "printf 'no audio here' > '${TOLVO_TEST_OUTPUT_DIR}/cli-no-audio.mp3' && ${expect_failure}"
        $<TARGET_FILE:tolvo-cli> analyse ${TOLVO_TEST_OUTPUT_DIR}/cli-no-audio.mp3)
    # The JSON goes into whatever the target is when that is no plain file (here a named pipe, read as it
    # is written): renaming a file over a device or a pipe would replace it. When the run fails or the pipe
    # is gone, the reader (which would wait for a writer for ever) is stopped.
    set(json_to_pipe [=[dir="$1/cli-json-pipe"; rm -rf "$dir" && mkdir -p "$dir" && mkfifo "$dir/pipe" &&
        "$0" render kick "$dir/kick.wav" || exit 1
        cat "$dir/pipe" > "$dir/read.json" & reader=$!
        "$0" analyse "$dir/kick.wav" --json "$dir/pipe"; status=$?
        if [ $status -ne 0 ] || [ ! -p "$dir/pipe" ]; then kill $reader; echo "the pipe was not written in place"; exit 1; fi
        wait $reader && grep -q '"hits"' "$dir/read.json"]=])
    add_test(NAME tolvo_cli.analyse_json_to_pipe COMMAND sh -c "${json_to_pipe}" $<TARGET_FILE:tolvo-cli> ${TOLVO_TEST_OUTPUT_DIR})
endif()

# Baseline for the FFT benchmark: the framework's FFT in a program whose JUCE modules are compiled
# without FFTW (its own slower engine). Kept out of `all`: build it by name to compare.
add_executable(tolvo_bench_fft_fallback EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/fallback/juce_fft_fallback.cpp)
target_link_libraries(tolvo_bench_fft_fallback PRIVATE
    juce::juce_core juce::juce_audio_basics juce::juce_audio_formats juce::juce_dsp
    juce::juce_recommended_config_flags PkgConfig::TOLVO_CODECS benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(tolvo_bench_fft_fallback PRIVATE
    JUCE_DSP_USE_STATIC_FFTW=0 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_STANDALONE_APPLICATION=1)

# Plug-in instantiation as a host does it: bench/host/*_bench.cpp scan and open the built bundle.
file(GLOB TOLVO_HOST_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/host/*_bench.cpp)
foreach(source ${TOLVO_HOST_BENCH_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_bench$" "" name ${name})
    add_executable(tolvo_bench_${name} ${source})
    tolvo_needs_vst3_bundle(tolvo_bench_${name})
endforeach()

# The processor in-process: bench/plugin/*_bench.cpp link the plug-in's shared code, as the
# processor tests do.
file(GLOB TOLVO_PLUGIN_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/plugin/*_bench.cpp)
foreach(source ${TOLVO_PLUGIN_BENCH_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_bench$" "" name ${name})
    add_executable(tolvo_bench_${name} ${source})
    target_include_directories(tolvo_bench_${name} PRIVATE $<TARGET_PROPERTY:TOLVO,INCLUDE_DIRECTORIES>)
    target_link_libraries(tolvo_bench_${name} PRIVATE TOLVO benchmark::benchmark benchmark::benchmark_main)
endforeach()
