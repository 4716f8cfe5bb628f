find_package(benchmark REQUIRED)

# Every bench/*_bench.cpp is its own Google Benchmark program.
file(GLOB TOLVO_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
foreach(source ${TOLVO_BENCH_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_bench$" "" name ${name})
    add_executable(tolvo_bench_${name} ${source})
    target_link_libraries(tolvo_bench_${name} PRIVATE tolvo_core tolvo_juce benchmark::benchmark benchmark::benchmark_main)
endforeach()

# Every bench/*_eval.cpp is a plain evaluation program with its own main.
file(GLOB TOLVO_EVAL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_eval.cpp)
foreach(source ${TOLVO_EVAL_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_eval$" "" name ${name})
    add_executable(tolvo_eval_${name} ${source})
    target_link_libraries(tolvo_eval_${name} PRIVATE tolvo_core tolvo_juce)
endforeach()

# The command-line tool: bench/cli/*.cpp.
file(GLOB TOLVO_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/cli/*.cpp)
if(TOLVO_CLI_SOURCES)
    add_executable(tolvo-cli ${TOLVO_CLI_SOURCES})
    target_link_libraries(tolvo-cli PRIVATE tolvo_core tolvo_juce)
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
