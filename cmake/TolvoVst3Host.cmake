# JUCE's VST3 hosting, for the programs that load the built TOLVO.vst3 bundle as a host does (the host
# tests and the instantiation benchmark). Only the module that holds the hosting is compiled for them, with
# hosting on, into tolvo_vst3_host; the modules it stands on (core to GUI) come from the plug-in's shared
# code, which compiles them anyway. Their settings differ only in the plug-in's own macros, which on Linux
# only name the accessibility tree and leave out the splash screen's hook; none reaches their headers.

# What the hosting module is compiled against (never built itself): the include paths and definitions of
# the hosting module and the modules under it.
add_library(tolvo_vst3_host_modules STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(tolvo_vst3_host_modules
    PRIVATE juce::juce_audio_processors
    PUBLIC juce::juce_recommended_config_flags ${TOLVO_SYSTEM_LIBS})
target_compile_definitions(tolvo_vst3_host_modules PRIVATE
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

add_library(tolvo_vst3_host_headers INTERFACE)
target_include_directories(tolvo_vst3_host_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_vst3_host_modules,INCLUDE_DIRECTORIES>)
target_compile_definitions(tolvo_vst3_host_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_vst3_host_modules,COMPILE_DEFINITIONS>
    TOLVO_VST3_BUNDLE="${TOLVO_VST3_BUNDLE}")
target_link_libraries(tolvo_vst3_host_headers INTERFACE juce::juce_recommended_config_flags tolvo_vst3_host)

# The hosting module, linked before the plug-in's shared code so that its own build of the module is the
# one a program takes. Linked only: the shared code's compile settings stay the plug-in's.
file(GLOB TOLVO_VST3_HOSTING_SOURCES ${JUCE_MODULES_DIR}/juce_audio_processors/*.cpp)
add_library(tolvo_vst3_host STATIC ${TOLVO_VST3_HOSTING_SOURCES})
target_include_directories(tolvo_vst3_host PRIVATE $<TARGET_PROPERTY:tolvo_vst3_host_modules,INCLUDE_DIRECTORIES>)
target_compile_definitions(tolvo_vst3_host PRIVATE $<TARGET_PROPERTY:tolvo_vst3_host_modules,COMPILE_DEFINITIONS>)
target_link_libraries(tolvo_vst3_host
    PUBLIC juce::juce_recommended_config_flags ${TOLVO_SYSTEM_LIBS}
    INTERFACE $<LINK_ONLY:TOLVO>)

# A program that links tolvo_vst3_host_headers loads the bundle: build the bundle first.
function(tolvo_needs_vst3_bundle target)
    target_link_libraries(${target} PRIVATE tolvo_vst3_host_headers)
    add_dependencies(${target} TOLVO_VST3)
endfunction()
