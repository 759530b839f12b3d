# CPack runs this after it has made the archive and before it takes the
# archive's checksum: every date in the ZIP becomes one date, and its owner
# and group entries 0, so that two builds of one commit give the same bytes
# wherever and whenever they are made. The date is SOURCE_DATE_EPOCH's where
# that is set, else the time of the source's last commit; strip-nondeterminism
# raises a date before 1980-01-01 12:01 UTC, the first a ZIP can carry in any
# time zone, to that one. The ZIP's own date fields are local time, so the
# tool runs in UTC.
if(NOT CPACK_PORT_TEST_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism was not found when the build was configured; "
                      "it makes the archive reproducible (scripts/install-deps windows)")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds since 1970")
  endif()
  set(epoch_from "SOURCE_DATE_EPOCH")
else()
  set(epoch "")
  if(CPACK_PORT_TEST_GIT)
    execute_process(COMMAND ${CPACK_PORT_TEST_GIT} -C ${CPACK_PORT_TEST_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(epoch_from "the last commit")
  if(NOT epoch MATCHES "^[0-9]+$")
    # No history to date it by (a copy of the source without .git): the
    # earliest date, which is the same for every build.
    set(epoch 0)
    set(epoch_from "no commit found")
  endif()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
                          ${CPACK_PORT_TEST_STRIP_NONDETERMINISM} --type zip --timestamp ${epoch} ${package}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism failed on ${package}: ${result}")
  endif()
  message(STATUS "${package}: dated ${epoch} (${epoch_from})")
endforeach()
