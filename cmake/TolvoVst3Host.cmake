# JUCE's VST3 hosting, compiled once into tolvo_vst3_host for the programs that load the built
# TOLVO.vst3 bundle as a host does (the host tests and the instantiation benchmark). It is built
# apart from the plug-in's modules, which have no hosting.

add_library(tolvo_vst3_host STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(tolvo_vst3_host
    PRIVATE juce::juce_audio_processors
    PUBLIC juce::juce_recommended_config_flags ${TOLVO_SYSTEM_LIBS})
target_compile_definitions(tolvo_vst3_host PRIVATE
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

add_library(tolvo_vst3_host_headers INTERFACE)
target_include_directories(tolvo_vst3_host_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_vst3_host,INCLUDE_DIRECTORIES>)
target_compile_definitions(tolvo_vst3_host_headers INTERFACE
    $<TARGET_PROPERTY:tolvo_vst3_host,COMPILE_DEFINITIONS>
    TOLVO_VST3_BUNDLE="${TOLVO_VST3_BUNDLE}")
target_link_libraries(tolvo_vst3_host_headers INTERFACE tolvo_vst3_host)

# A program that links tolvo_vst3_host_headers loads the bundle: build the bundle first.
function(tolvo_needs_vst3_bundle target)
    target_link_libraries(${target} PRIVATE tolvo_vst3_host_headers)
    add_dependencies(${target} TOLVO_VST3)
endfunction()
