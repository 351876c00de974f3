# The project's own test voice: the tool is built and run into
# ${CMAKE_BINARY_DIR}/test-voices on every build, so tests of the voice
# subsystems find a voice on a fresh machine. Included whenever tests are
# built, also in the plain build.
add_subdirectory("${CMAKE_SOURCE_DIR}/tools/test-voice" "${CMAKE_BINARY_DIR}/tools/test-voice")

set(ATELIER_TEST_VOICE_DIR "${CMAKE_BINARY_DIR}/test-voices")
set(ATELIER_TEST_VOICE_OUTPUTS
    "${ATELIER_TEST_VOICE_DIR}/atelier-test/voice.nofs"
    "${ATELIER_TEST_VOICE_DIR}/atelier-test.folder/configuration"
    "${ATELIER_TEST_VOICE_DIR}/atelier-test.folder/normal.roster"
    "${ATELIER_TEST_VOICE_DIR}/atelier-test.folder/normal/label/kaka.lab"
    "${ATELIER_TEST_VOICE_DIR}/atelier-test.folder/normal/acs/kaka.feat"
    "${ATELIER_TEST_VOICE_DIR}/atelier-test.folder/normal/voc/kaka.kvox"
    "${ATELIER_TEST_VOICE_DIR}/atelier-test.folder/dat/unit0.f32data")
# The old voice goes first: the tool never writes over an existing folder.
add_custom_command(
    OUTPUT ${ATELIER_TEST_VOICE_OUTPUTS}
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${ATELIER_TEST_VOICE_DIR}"
    COMMAND make-test-voice "${ATELIER_TEST_VOICE_DIR}"
    DEPENDS make-test-voice
    COMMENT "Making the test voice"
    VERBATIM)
add_custom_target(atelier_test_voice ALL DEPENDS ${ATELIER_TEST_VOICE_OUTPUTS})

list(APPEND ATELIER_TEST_ENVIRONMENT "ATELIER_TEST_VOICE_DIR=${ATELIER_TEST_VOICE_DIR}")

# atelier_use_test_voice(<target>): the test binary waits for the voice and
# knows its folder also when the environment does not reach it.
function(atelier_use_test_voice target)
    add_dependencies(${target} atelier_test_voice)
    target_compile_definitions(${target} PRIVATE ATELIER_TEST_VOICE_DIR="${ATELIER_TEST_VOICE_DIR}")
endfunction()

add_subdirectory("${CMAKE_SOURCE_DIR}/tests/tools/test-voice" "${CMAKE_BINARY_DIR}/tests/tools/test-voice")
