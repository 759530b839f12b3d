# Part of release_date.cmake: what the archive holds is built first, so that
# it is never the program or the note of an earlier commit under the name
# and date of a later one. The build tool knows what is out of date; where
# everything is current, this does nothing.
message(STATUS "Bringing ${CPACK_PORT_TEST_PACKAGED_TARGETS} in ${CPACK_PORT_TEST_BUILD_DIR} up to date first")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${CPACK_PORT_TEST_BUILD_DIR}"
                        --target ${CPACK_PORT_TEST_PACKAGED_TARGETS}
                OUTPUT_VARIABLE release_build_output ERROR_VARIABLE release_build_output
                RESULT_VARIABLE release_result)
if(NOT release_result EQUAL 0)
  message(FATAL_ERROR "building ${CPACK_PORT_TEST_BUILD_DIR} before packaging failed:\n${release_build_output}")
endif()
