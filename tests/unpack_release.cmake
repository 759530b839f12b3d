# Makes the release archive of a build tree and unpacks it, for the tests
# that run what a user unpacks (the launcher):
#   cmake -DBUILD_DIR=<build tree> -DOUT_DIR=<folder> -DVERSION=<version> -P unpack_release.cmake
# The archive's date does not matter here, nor whether the tree under test
# holds uncommitted changes, as it may during development.
file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 PORT_TEST_PACKAGE_UNCOMMITTED=1
                        "${CMAKE_CPACK_COMMAND}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(MAKE_DIRECTORY "${OUT_DIR}/unpacked")
# Named with -dirty where the tree holds uncommitted changes.
file(GLOB archive "${OUT_DIR}/port-test-${VERSION}*-win32.zip")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${archive}"
                WORKING_DIRECTORY "${OUT_DIR}/unpacked" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack the archive: ${result}")
endif()
