find_package(GTest REQUIRED)
include(GoogleTest)

set(TOLVO_TEST_OUTPUT_DIR "${CMAKE_BINARY_DIR}/test-output")

# CTest's time limits are deadlock guards, set for a quiet optimised build on four or more cores and
# grown for a build that runs slower: a sanitizer (ThreadSanitizer the most) and a machine of two cores,
# as the tests' own waits are (tests/support/WaitBounds.h).
set(TOLVO_TEST_TIME_FACTOR 1)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*thread")
    math(EXPR TOLVO_TEST_TIME_FACTOR "${TOLVO_TEST_TIME_FACTOR} * 10")
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    math(EXPR TOLVO_TEST_TIME_FACTOR "${TOLVO_TEST_TIME_FACTOR} * 3")
endif()
execute_process(COMMAND nproc OUTPUT_VARIABLE tolvo_cores OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE tolvo_nproc_failed)
if(tolvo_nproc_failed OR tolvo_cores LESS_EQUAL 2)
    math(EXPR TOLVO_TEST_TIME_FACTOR "${TOLVO_TEST_TIME_FACTOR} * 2")
endif()
function(tolvo_test_seconds var quietSeconds)
    math(EXPR seconds "${quietSeconds} * ${TOLVO_TEST_TIME_FACTOR}")
    set(${var} ${seconds} PARENT_SCOPE)
endfunction()
tolvo_test_seconds(TOLVO_DISCOVERY_TIMEOUT 120)
tolvo_test_seconds(TOLVO_TEST_TIMEOUT 600)
tolvo_test_seconds(TOLVO_LONG_TEST_TIMEOUT 900)

# A sanitizer build runs the core and processor tests one process per suite instead of one per test:
# many tests build the classifier on first use, which takes minutes under a sanitizer, and a suite's
# tests then share one build. The tests that need a process of their own keep one.
option(TOLVO_TEST_PROCESS_PER_SUITE "Run the core and processor tests one process per suite" OFF)
set(TOLVO_FRESH_PROCESS_TESTS
    AnalysisWorker.StoppingTheFirstAnalysisDoesNotWaitForTheClassifier # no classifier built yet
    AnalysisWorker.WorkerThatCannotStartLeavesTheProcessorIdle)        # limits the address space

function(tolvo_register_gtests target)
    if(NOT TOLVO_TEST_PROCESS_PER_SUITE)
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${TOLVO_DISCOVERY_TIMEOUT} PROPERTIES TIMEOUT ${TOLVO_TEST_TIMEOUT})
        return()
    endif()

    get_target_property(sources ${target} SOURCES)
    set(suites)
    foreach(source ${sources})
        file(STRINGS ${source} lines REGEX "^[ \t]*TEST(_F)?[ \t]*\\([ \t]*[A-Za-z0-9_]+")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*TEST(_F)?[ \t]*\\([ \t]*([A-Za-z0-9_]+).*" "\\2" suite "${line}")
            list(APPEND suites ${suite})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES suites)

    set(everySuite)
    foreach(suite ${suites})
        set(alone)
        foreach(test ${TOLVO_FRESH_PROCESS_TESTS})
            if(test MATCHES "^${suite}\\.")
                add_test(NAME ${test} COMMAND ${target} --gtest_filter=${test})
                set_tests_properties(${test} PROPERTIES TIMEOUT ${TOLVO_TEST_TIMEOUT})
                list(APPEND alone ${test})
            endif()
        endforeach()
        set(filter "${suite}.*")
        if(alone)
            list(JOIN alone ":" alone)
            string(APPEND filter "-${alone}")
        endif()
        add_test(NAME ${suite} COMMAND ${target} --gtest_filter=${filter})
        set_tests_properties(${suite} PROPERTIES TIMEOUT ${TOLVO_TEST_TIMEOUT})
        list(APPEND everySuite "${suite}.*")
    endforeach()
    # Whatever the scan above missed still runs.
    list(JOIN everySuite ":" listed)
    add_test(NAME ${target}.unlisted COMMAND ${target} --gtest_filter=-${listed})
    set_tests_properties(${target}.unlisted PROPERTIES TIMEOUT ${TOLVO_TEST_TIMEOUT})
endfunction()

file(MAKE_DIRECTORY ${TOLVO_TEST_OUTPUT_DIR})

# Makes FFTW's allocations fail on purpose, in the binaries that test what FFTW then does.
set(TOLVO_REFUSED_MEMALIGN ${CMAKE_SOURCE_DIR}/tests/support/RefusedMemalign.cpp)

# A test program over subsystems 1-3 from the given tests/core sources.
function(tolvo_add_core_test_program target)
    add_executable(${target} ${ARGN} ${TOLVO_REFUSED_MEMALIGN})
    target_precompile_headers(${target} PRIVATE ${TOLVO_PCH_CORE} <gtest/gtest.h>)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE tolvo_core tolvo_juce GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        TOLVO_TEST_OUTPUT_DIR="${TOLVO_TEST_OUTPUT_DIR}"
        TOLVO_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
endfunction()

# Core tests: one binary over subsystems 1-3. The decoder tests edit Ogg pages and repair their checksums
# as the fuzz target does.
file(GLOB TOLVO_CORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/core/*.cpp)
if(TOLVO_CORE_TEST_SOURCES)
    tolvo_add_core_test_program(tolvo_core_tests ${TOLVO_CORE_TEST_SOURCES}
        ${CMAKE_SOURCE_DIR}/tests/fuzz/ChecksumRepair.cpp)
    tolvo_register_gtests(tolvo_core_tests)

    # The analysis tests alone, for the ThreadSanitizer pass (scripts/test-tsan.sh runs them all): it then
    # compiles no decoder, sound or content tests it would not run. Part of no other build.
    set(TOLVO_ANALYSIS_TEST_SOURCES ${TOLVO_CORE_TEST_SOURCES})
    list(FILTER TOLVO_ANALYSIS_TEST_SOURCES INCLUDE REGEX
        "/(Analysis.*|Dsp|Onset|Tempo|Features|KnnClassifier|TrainingCorpus|Nmf|SeparationStage|HitListStage|ParallelFor)Tests\\.cpp$")
    tolvo_add_core_test_program(tolvo_analysis_tests ${TOLVO_ANALYSIS_TEST_SOURCES})
    set_target_properties(tolvo_analysis_tests PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# The counting allocator replaces the global operator new of every binary it is linked into.
set(TOLVO_COUNTING_ALLOCATOR ${CMAKE_SOURCE_DIR}/tests/support/CountingAllocator.cpp)

# Real-time tests: tests/realtime/*.cpp count heap use on the audio path with the counting
# allocator, so they get a binary of their own.
file(GLOB TOLVO_REALTIME_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/realtime/*.cpp)
if(TOLVO_REALTIME_TEST_SOURCES)
    add_executable(tolvo_realtime_tests ${TOLVO_REALTIME_TEST_SOURCES} ${TOLVO_COUNTING_ALLOCATOR})
    target_include_directories(tolvo_realtime_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tolvo_realtime_tests PRIVATE tolvo_core tolvo_juce GTest::gtest GTest::gtest_main)
    gtest_discover_tests(tolvo_realtime_tests DISCOVERY_TIMEOUT ${TOLVO_DISCOVERY_TIMEOUT} PROPERTIES TIMEOUT ${TOLVO_TEST_TIMEOUT})
endif()

# Shows the settings file's tests the mode a file had before the program changed it with fchmod (it
# replaces the C library's fchmod in the binary it is linked into).
set(TOLVO_MODE_BEFORE_FCHMOD ${CMAKE_SOURCE_DIR}/tests/support/ModeBeforeFchmod.cpp)

# Preloaded into a program, makes its flock() behave as on NFS (an exclusive lock needs a descriptor
# open for writing). TOLVO_NFS_LIKE_FLOCK_ENVIRONMENT preloads it, also into a sanitizer's build, whose
# runtime would otherwise refuse to come after it.
add_library(tolvo_nfs_like_flock MODULE ${CMAKE_SOURCE_DIR}/tests/support/NfsLikeFlock.cpp)
target_link_libraries(tolvo_nfs_like_flock PRIVATE ${CMAKE_DL_LIBS})
set(TOLVO_NFS_LIKE_FLOCK_ENVIRONMENT
    "LD_PRELOAD=set:$<TARGET_FILE:tolvo_nfs_like_flock>" "ASAN_OPTIONS=string_append::verify_asan_link_order=0")

# Preloaded into the Standalone app, holds some of its calls from outside (listen() until a file
# appears, fsync() slowed down) for the scripts that must catch it at a moment that lasts an instant.
add_library(tolvo_held_calls MODULE ${CMAKE_SOURCE_DIR}/tests/support/HeldCalls.cpp)
target_link_libraries(tolvo_held_calls PRIVATE ${CMAKE_DL_LIBS})

# Processor tests: tests/plugin/*.cpp run the processor in-process. They link the plug-in's shared
# code (the processor and the JUCE modules it was built with) and see its headers the way the
# plug-in wrappers do, so nothing is compiled twice and no JUCE setting can differ.
file(GLOB TOLVO_PLUGIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/plugin/*.cpp)
if(TOLVO_PLUGIN_TEST_SOURCES)
    add_executable(tolvo_plugin_tests ${TOLVO_PLUGIN_TEST_SOURCES} ${TOLVO_COUNTING_ALLOCATOR} ${TOLVO_REFUSED_MEMALIGN}
        ${TOLVO_MODE_BEFORE_FCHMOD})
    target_precompile_headers(tolvo_plugin_tests PRIVATE ${TOLVO_PCH_PLUGIN} <gtest/gtest.h>)
    target_include_directories(tolvo_plugin_tests PRIVATE
        $<TARGET_PROPERTY:TOLVO,INCLUDE_DIRECTORIES> ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tolvo_plugin_tests PRIVATE TOLVO GTest::gtest GTest::gtest_main)
    # The Standalone app's handler for a lost display is built into the app only; tested here.
    find_package(X11 REQUIRED)
    target_sources(tolvo_plugin_tests PRIVATE ${CMAKE_SOURCE_DIR}/src/plugin/standalone/DisplayLoss.cpp)
    target_link_libraries(tolvo_plugin_tests PRIVATE X11::X11)
    target_compile_definitions(tolvo_plugin_tests PRIVATE
        TOLVO_TEST_OUTPUT_DIR="${TOLVO_TEST_OUTPUT_DIR}"
        TOLVO_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    tolvo_register_gtests(tolvo_plugin_tests)

    # The settings' lock and the removal of what writes cut short, with flock as on NFS.
    add_dependencies(tolvo_plugin_tests tolvo_nfs_like_flock)
    add_test(NAME tolvo_plugin_tests.settings_locks_as_on_nfs
        COMMAND tolvo_plugin_tests --gtest_filter=SettingsLock.*:SettingsFile.RemovesOnlyItsOwnTemporaryFilesThatNoOneWrites)
    set_tests_properties(tolvo_plugin_tests.settings_locks_as_on_nfs PROPERTIES
        ENVIRONMENT_MODIFICATION "${TOLVO_NFS_LIKE_FLOCK_ENVIRONMENT}" TIMEOUT ${TOLVO_TEST_TIMEOUT})
endif()

# Host tests: tests/host/*.cpp load the built TOLVO.vst3 bundle through JUCE's own VST3 hosting, as
# a host does. They run under a virtual display, which the editor needs.
file(GLOB TOLVO_HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
if(TOLVO_HOST_TEST_SOURCES)
    add_executable(tolvo_host_tests ${TOLVO_HOST_TEST_SOURCES})
    find_package(X11 REQUIRED)
    target_include_directories(tolvo_host_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tolvo_host_tests PRIVATE GTest::gtest GTest::gtest_main X11::X11)
    tolvo_needs_vst3_bundle(tolvo_host_tests)
    target_compile_definitions(tolvo_host_tests PRIVATE TOLVO_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    set_property(TARGET tolvo_host_tests PROPERTY CROSSCOMPILING_EMULATOR xvfb-run -a)
    gtest_discover_tests(tolvo_host_tests DISCOVERY_TIMEOUT ${TOLVO_DISCOVERY_TIMEOUT} PROPERTIES TIMEOUT ${TOLVO_TEST_TIMEOUT})
endif()

# Editor tests: tests/editor/*.cpp drive the real components with real mouse events and photograph
# them. They link the plug-in's shared code like the processor tests and run in one process under
# one virtual display (the binary has its own main, which initialises the GUI once).
file(GLOB TOLVO_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/editor/*.cpp)
if(TOLVO_EDITOR_TEST_SOURCES)
    find_package(X11 REQUIRED)
    add_executable(tolvo_editor_tests ${TOLVO_EDITOR_TEST_SOURCES})
    target_precompile_headers(tolvo_editor_tests PRIVATE ${TOLVO_PCH_PLUGIN} <gtest/gtest.h>)
    target_include_directories(tolvo_editor_tests PRIVATE
        $<TARGET_PROPERTY:TOLVO,INCLUDE_DIRECTORIES> ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tolvo_editor_tests PRIVATE TOLVO GTest::gtest X11::X11)
    target_compile_definitions(tolvo_editor_tests PRIVATE
        TOLVO_TEST_OUTPUT_DIR="${TOLVO_TEST_OUTPUT_DIR}"
        TOLVO_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    add_test(NAME tolvo_editor_tests COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:tolvo_editor_tests>)
    set_tests_properties(tolvo_editor_tests PROPERTIES TIMEOUT ${TOLVO_LONG_TEST_TIMEOUT})
endif()

# The Standalone app on a 1920 x 1080 screen opens its window at the default zoom, 80 %: the
# 1024 x 688 canvas plus the frame the framework draws without a window manager (8 x 34 pixels).
set(TOLVO_STANDALONE_APP "${CMAKE_BINARY_DIR}/TOLVO_artefacts/${CMAKE_BUILD_TYPE}/Standalone/TOLVO")
add_test(NAME tolvo_standalone.opens_at_default_zoom
    COMMAND sh -c "out=$(bash '${CMAKE_SOURCE_DIR}/scripts/screenshot-standalone.sh' '${TOLVO_TEST_OUTPUT_DIR}/standalone-1920x1080.png' 1920x1080) && echo \"$out\" && echo \"$out\" | grep -qx 'window 1032x722'")
# The session survives the app being ended by a signal: a groove applied from the window shows again
# after a restart.
add_test(NAME tolvo_standalone.session_survives_sigterm
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-session.sh TERM ${TOLVO_TEST_OUTPUT_DIR})
add_test(NAME tolvo_standalone.session_survives_sigint
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-session.sh INT ${TOLVO_TEST_OUTPUT_DIR})
# ... and the display server ending under it (as at logout): the app saves before Xlib ends it.
add_test(NAME tolvo_standalone.session_survives_display_loss
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-display-loss.sh ${TOLVO_TEST_OUTPUT_DIR})
# ... and being killed outright (SIGKILL, as a crash ends it): it writes its session a moment after a change,
# and the next start removes what a write cut short left.
add_test(NAME tolvo_standalone.session_survives_sigkill
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-sigkill.sh ${TOLVO_TEST_OUTPUT_DIR})
# ... also while changes go on: 16 s of grooves applied one after the other, then SIGKILL.
add_test(NAME tolvo_standalone.session_written_while_edits_go_on
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-sigkill.sh continuous ${TOLVO_TEST_OUTPUT_DIR})
# A session that cannot be saved is said so, on the status line, before a quit and on the standard error
# (after a signal or a lost display), and the one saved last stays: a settings folder that is a plain file,
# and one on a full or read-only tmpfs (skipped where no mount namespace can be made).
add_test(NAME tolvo_standalone.unsaved_session_is_said
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-unsaved.sh blocked ${TOLVO_TEST_OUTPUT_DIR})
add_test(NAME tolvo_standalone.unsaved_session_on_a_full_disk
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-unsaved.sh full-disk ${TOLVO_TEST_OUTPUT_DIR})
add_test(NAME tolvo_standalone.unsaved_session_on_display_loss
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-display-loss.sh unsaved ${TOLVO_TEST_OUTPUT_DIR})
set_tests_properties(tolvo_standalone.unsaved_session_on_a_full_disk PROPERTIES SKIP_RETURN_CODE 77)
# One app per settings file: a second start, from the same HOME or from another whose settings link to the
# same file, brings the running app's window to the front (or says that it runs) and ends, writing nothing;
# the file, reached through a linked folder and a relative link, of mode 600, keeps the first app's hits.
# Of two starts at the same instant, the second waits for the first to listen.
add_test(NAME tolvo_standalone.second_start_writes_nothing
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-one-writer.sh $<TARGET_FILE:tolvo_held_calls>
            ${TOLVO_TEST_OUTPUT_DIR})
# ... also where flock is as on NFS (the app's only: another process holds the lock as usual).
add_test(NAME tolvo_standalone.second_start_writes_nothing_on_nfs
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-one-writer.sh $<TARGET_FILE:tolvo_held_calls>
            nfs-like $<TARGET_FILE:tolvo_nfs_like_flock> ${TOLVO_TEST_OUTPUT_DIR})
# PLAY with no audio output to play through says so and stays on PLAY.
add_test(NAME tolvo_standalone.play_without_audio_output_says_so
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-no-output.sh ${TOLVO_TEST_OUTPUT_DIR})
# The SIZE box offers the sizes that fit the screen, and a larger size keeps the window on it.
add_test(NAME tolvo_standalone.larger_size_stays_on_screen
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-size.sh)
# A name typed into the Save Kit or Save Groove dialog as it opens is the name saved.
add_test(NAME tolvo_standalone.typed_name_is_saved
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-save-name.sh ${TOLVO_TEST_OUTPUT_DIR})
# The scripts wait for conditions, each bounded by a few minutes for a sanitizer build on a busy machine.
set_tests_properties(tolvo_standalone.opens_at_default_zoom tolvo_standalone.session_survives_sigterm
                     tolvo_standalone.session_survives_sigint tolvo_standalone.session_survives_display_loss
                     tolvo_standalone.session_survives_sigkill tolvo_standalone.session_written_while_edits_go_on
                     tolvo_standalone.unsaved_session_is_said tolvo_standalone.unsaved_session_on_a_full_disk
                     tolvo_standalone.unsaved_session_on_display_loss tolvo_standalone.second_start_writes_nothing
                     tolvo_standalone.second_start_writes_nothing_on_nfs tolvo_standalone.play_without_audio_output_says_so
                     tolvo_standalone.larger_size_stays_on_screen tolvo_standalone.typed_name_is_saved
                     PROPERTIES
    ENVIRONMENT "TOLVO_STANDALONE=${TOLVO_STANDALONE_APP}"
    RESOURCE_LOCK tolvo_standalone
    TIMEOUT ${TOLVO_LONG_TEST_TIMEOUT})
# Out of memory is a message, never the app's end: loads, and restarts of a session holding the loop,
# under address-space limits across the window in which a long loop stops fitting. A sanitizer's runtime cannot run under such a limit: not registered in
# a sanitizer build, and the script skips itself should it meet one.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    add_test(NAME tolvo_standalone.out_of_memory_is_a_message
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-standalone-low-memory.sh ${TOLVO_TEST_OUTPUT_DIR})
    set_tests_properties(tolvo_standalone.out_of_memory_is_a_message PROPERTIES
        ENVIRONMENT "TOLVO_STANDALONE=${TOLVO_STANDALONE_APP}"
        RESOURCE_LOCK tolvo_standalone
        SKIP_RETURN_CODE 77
        TIMEOUT ${TOLVO_LONG_TEST_TIMEOUT})
endif()
