# Precompiled headers: the framework's module headers are a large part of what every plug-in, editor and
# test file parses. Parsed once per target instead, they take about a seventh off the processor time of a
# build, which counts on a small CI machine that builds the project three times.

# The framework's own module sources configure their headers themselves before including them: they
# must not see a header precompiled without that configuration.
file(GLOB TOLVO_JUCE_MODULE_SOURCES ${JUCE_MODULES_DIR}/*/*.cpp)
set_source_files_properties(${TOLVO_JUCE_MODULE_SOURCES} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

# The framework headers of the signal side and of the plug-in side, for target_precompile_headers.
set(TOLVO_PCH_CORE <juce_dsp/juce_dsp.h>)
set(TOLVO_PCH_PLUGIN <juce_audio_processors/juce_audio_processors.h> <juce_dsp/juce_dsp.h>)
