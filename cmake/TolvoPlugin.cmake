juce_add_plugin(TOLVO
    PRODUCT_NAME "TOLVO"
    COMPANY_NAME "Quenby"
    VERSION 1.0.1
    PLUGIN_MANUFACTURER_CODE QNBu
    PLUGIN_CODE TlvO
    FORMATS VST3 Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Instrument Synth Drum
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB TOLVO_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/plugin/*.cpp
    ${CMAKE_SOURCE_DIR}/src/plugin/standalone/*.cpp
    ${CMAKE_SOURCE_DIR}/src/look/*.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/*.cpp)
# The Standalone application of our own belongs to the Standalone program only, and so do its
# handler for a lost display and its raise of its window, the pieces of the plug-in that call Xlib
# themselves (the framework loads Xlib at run time; the plug-in in a host must not link it).
set(TOLVO_STANDALONE_APP_SOURCES
    ${CMAKE_SOURCE_DIR}/src/plugin/standalone/StandaloneApp.cpp
    ${CMAKE_SOURCE_DIR}/src/plugin/standalone/DisplayLoss.cpp
    ${CMAKE_SOURCE_DIR}/src/plugin/standalone/X11Window.cpp)
list(REMOVE_ITEM TOLVO_PLUGIN_SOURCES ${TOLVO_STANDALONE_APP_SOURCES})
target_sources(TOLVO PRIVATE ${TOLVO_PLUGIN_SOURCES})
target_sources(TOLVO_Standalone PRIVATE ${TOLVO_STANDALONE_APP_SOURCES})
target_compile_definitions(TOLVO_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
if(CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
    find_package(X11 REQUIRED)
    target_link_libraries(TOLVO_Standalone PRIVATE X11::X11)
endif()
target_precompile_headers(TOLVO PRIVATE ${TOLVO_PCH_PLUGIN})

# The embedded fonts and logo, as the resource table BinaryData (in this order).
set(TOLVO_RESOURCES
    ${CMAKE_SOURCE_DIR}/src/resources/RobotoCondensedRegular.ttf
    ${CMAKE_SOURCE_DIR}/src/resources/RobotoCondensedBold.ttf
    ${CMAKE_SOURCE_DIR}/src/resources/PermanentMarkerRegular.ttf
    ${CMAKE_SOURCE_DIR}/src/resources/BlackOpsOneRegular.ttf
    ${CMAKE_SOURCE_DIR}/src/resources/RubikMonoOneRegular.ttf
    ${CMAKE_SOURCE_DIR}/src/resources/qnb_logo.png)
juce_add_binary_data(TolvoResources NAMESPACE BinaryData SOURCES ${TOLVO_RESOURCES})
# The framework's rule depends only on the list of files: regenerate when a file itself changes too,
# and give the generated file-name lookup the null check its data lookup has.
set(TOLVO_RESOURCE_CODE_DIR ${CMAKE_BINARY_DIR}/juce_binarydata_TolvoResources/JuceLibraryCode)
add_custom_command(OUTPUT ${TOLVO_RESOURCE_CODE_DIR}/BinaryData1.cpp APPEND
    COMMAND ${CMAKE_COMMAND} -DDIR=${TOLVO_RESOURCE_CODE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/GuardResourceLookup.cmake
    DEPENDS ${TOLVO_RESOURCES} ${CMAKE_SOURCE_DIR}/cmake/GuardResourceLookup.cmake)

target_compile_definitions(TOLVO PUBLIC
    ${TOLVO_JUCE_DEFINITIONS}
    # A drum instrument has no use for MIDI-CC parameter emulation; hosts see the real list.
    JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0)

# tolvo_core uses JUCE code that lives in this shared-code archive, which links before it: the archive
# is listed once more right after it, so that everything linking the plug-in code resolves it.
set(TOLVO_SHARED_CODE_ARCHIVE "${CMAKE_BINARY_DIR}/TOLVO_artefacts/${CMAKE_BUILD_TYPE}/libTOLVO_SharedCode.a")
target_link_libraries(TOLVO
    PRIVATE
        tolvo_core
        TolvoResources
        ${TOLVO_SHARED_CODE_ARCHIVE}
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_dsp
        ${TOLVO_SYSTEM_LIBS}
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# The core's FFTW allocator (see CMakeLists.txt): the core is a private dependency here, and its link
# options do not reach what links the plug-in code.
target_link_options(TOLVO INTERFACE ${TOLVO_FFTW_ALLOCATOR_LINK_OPTIONS})

set(TOLVO_VST3_BUNDLE "${CMAKE_BINARY_DIR}/TOLVO_artefacts/${CMAKE_BUILD_TYPE}/VST3/TOLVO.vst3")


# The maker's donation page, opened in the desktop's browser by the editor's Donate button.
set(TOLVO_DONATE_URL "https://quenby.example/donate" CACHE STRING "Address the Donate button opens")
target_compile_definitions(TOLVO PRIVATE TOLVO_DONATE_URL="${TOLVO_DONATE_URL}")
