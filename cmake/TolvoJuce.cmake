# JUCE modules are compiled once, into tolvo_juce, for the tests, benchmarks and tools.
# tolvo_core sees only their headers (tolvo_juce_headers), so the plug-in, which compiles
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

add_library(tolvo_juce STATIC)
target_link_libraries(tolvo_juce
    PRIVATE ${TOLVO_JUCE_MODULES}
    PUBLIC juce::juce_recommended_config_flags ${TOLVO_SYSTEM_LIBS})
target_compile_definitions(tolvo_juce PRIVATE ${TOLVO_JUCE_DEFINITIONS})

add_library(tolvo_juce_headers INTERFACE)
target_include_directories(tolvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tolvo_juce_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_juce,COMPILE_DEFINITIONS>)
target_link_libraries(tolvo_juce_headers INTERFACE juce::juce_recommended_config_flags)
