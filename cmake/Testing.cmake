# Test helpers. Every test runs with HOME pointed at a scratch folder inside
# the build tree, which holds an ALSA configuration with a null default
# device: no test touches the real home or a sound card.

find_package(GTest REQUIRED)
include(GoogleTest)

set(ATELIER_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${ATELIER_TEST_HOME}")
file(WRITE "${ATELIER_TEST_HOME}/.asoundrc" "pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
set(ATELIER_TEST_ENVIRONMENT
    "HOME=${ATELIER_TEST_HOME}"
    "XDG_CONFIG_HOME=${ATELIER_TEST_HOME}/.config"
    "XDG_DATA_HOME=${ATELIER_TEST_HOME}/.local/share"
    "ATELIER_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# atelier_add_gtest(<target> SOURCES ... [LIBRARIES ...] [JUCE])
#   One GoogleTest binary; JUCE binaries get a main that starts the message
#   manager on the main thread so tests can pump the message loop.
function(atelier_add_gtest target)
    cmake_parse_arguments(ARG "JUCE" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gmock)
    if(ARG_JUCE)
        target_link_libraries(${target} PRIVATE atelier_test_main_juce)
    else()
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${ATELIER_TEST_ENVIRONMENT}" TIMEOUT 300)
endfunction()
