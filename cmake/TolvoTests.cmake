find_package(GTest REQUIRED)
include(GoogleTest)

set(TOLVO_TEST_OUTPUT_DIR "${CMAKE_BINARY_DIR}/test-output")
file(MAKE_DIRECTORY ${TOLVO_TEST_OUTPUT_DIR})

# Core tests: one binary over subsystems 1-3.
file(GLOB TOLVO_CORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/core/*.cpp)
if(TOLVO_CORE_TEST_SOURCES)
    add_executable(tolvo_core_tests ${TOLVO_CORE_TEST_SOURCES})
    target_link_libraries(tolvo_core_tests PRIVATE tolvo_core tolvo_juce GTest::gtest GTest::gtest_main)
    target_compile_definitions(tolvo_core_tests PRIVATE
        TOLVO_TEST_OUTPUT_DIR="${TOLVO_TEST_OUTPUT_DIR}")
    gtest_discover_tests(tolvo_core_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endif()
