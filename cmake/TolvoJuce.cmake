# tolvo_core sees only the JUCE modules' headers (tolvo_juce_headers), so the plug-in, which compiles
# its own copy of the modules, can link tolvo_core without duplicate symbols.

set(TOLVO_JUCE_DEFINITIONS
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

set(TOLVO_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_dsp)

set(TOLVO_SYSTEM_LIBS PkgConfig::TOLVO_CODECS ${TOLVO_FFTW3F_STATIC})

# The signal side's modules on their own, built only for a program that must not link the plug-in (the
# fuzz target, whose modules carry the fuzzer's instrumentation). It also gives tolvo_juce_headers the
# modules' include paths and definitions.
add_library(tolvo_juce_modules STATIC EXCLUDE_FROM_ALL)
target_link_libraries(tolvo_juce_modules
    PRIVATE ${TOLVO_JUCE_MODULES}
    PUBLIC juce::juce_recommended_config_flags ${TOLVO_SYSTEM_LIBS})
target_compile_definitions(tolvo_juce_modules PRIVATE ${TOLVO_JUCE_DEFINITIONS})

add_library(tolvo_juce_headers INTERFACE)
target_include_directories(tolvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_juce_modules,INCLUDE_DIRECTORIES>)
target_compile_definitions(tolvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_juce_modules,COMPILE_DEFINITIONS>)
target_link_libraries(tolvo_juce_headers INTERFACE juce::juce_recommended_config_flags)

# The modules' code for the tests, benchmarks and tools that link tolvo_core: the plug-in's shared code
# (cmake/TolvoPlugin.cmake), which compiles them anyway, so that a build compiles them once rather than
# once more for these programs. It differs from tolvo_juce_headers only in the plug-in's own macros,
# which these six modules do not read on Linux. Linked only: its compile settings stay the plug-in's.
add_library(tolvo_juce INTERFACE)
target_link_libraries(tolvo_juce INTERFACE tolvo_juce_headers $<LINK_ONLY:TOLVO>)
