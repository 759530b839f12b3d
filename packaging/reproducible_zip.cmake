# CPack runs this after it has made the archive and before it takes the
# archive's checksum: every date in the ZIP becomes the one of
# release_date.cmake, and its owner and group entries 0, so that two builds
# of one commit give the same bytes wherever and whenever they are made.
# The ZIP's own date fields are local time, so the tool runs in UTC. CPack
# ignores an error in this script, so a failure removes the archive: CPack
# then fails for want of it instead of publishing its checksum.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
                          "${CPACK_PORT_TEST_STRIP_NONDETERMINISM}" --type zip
                          --timestamp "${CPACK_PORT_TEST_EPOCH}" "${package}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${CPACK_PACKAGE_FILES})
    message(FATAL_ERROR "strip-nondeterminism failed on ${package}: ${result}")
  endif()
  message(STATUS "${package}: dated ${CPACK_PORT_TEST_EPOCH_TEXT}, from ${CPACK_PORT_TEST_EPOCH_FROM}")
endforeach()
