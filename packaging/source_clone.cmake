# Part of release_date.cmake: what git says of a source folder that is not
# a tarball made by git archive. Sets release_commit_time and
# release_commit_time_from, CPACK_PORT_TEST_COMMIT and
# CPACK_PORT_TEST_UNCOMMITTED, or release_no_commit_why. Git's own refusal
# (not a clone, a clone owned by another user) is never taken for "no
# commit": its message is kept for the stop.
function(release_git out_result out_output)
  execute_process(COMMAND "${CPACK_PORT_TEST_GIT}" --no-optional-locks -C "${release_source}" ${ARGN}
                  OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out_result} "${result}" PARENT_SCOPE)
  if(result EQUAL 0)
    set(${out_output} "${output}" PARENT_SCOPE)
  else()
    set(${out_output} "${error}" PARENT_SCOPE)
  endif()
endfunction()

release_git(release_result release_top_level rev-parse --show-toplevel)
if(NOT release_result EQUAL 0)
  set(release_no_commit_why "git says about ${release_source}:\n${release_top_level}")
  return()
endif()
file(REAL_PATH "${release_top_level}" release_top_level)
file(REAL_PATH "${release_source}" release_source_real)
if(NOT release_top_level STREQUAL release_source_real)
  set(release_no_commit_why "${release_source} is not the top level of a git clone but lies inside the \
repository ${release_top_level}, whose commits are not the source's.")
  return()
endif()
release_git(release_result release_commit rev-parse --verify --quiet HEAD^{commit})
if(NOT release_result EQUAL 0)
  set(release_no_commit_why "the clone ${release_source} has no commit yet.")
  return()
endif()
release_git(release_result release_commit_time log -1 --format=%ct HEAD)
if(NOT release_result EQUAL 0 OR NOT release_commit_time MATCHES "^[0-9]+$")
  set(release_no_commit_why "cannot read the last commit of ${release_source}: ${release_commit_time}")
  set(release_commit_time "")
  return()
endif()
set(release_commit_time_from "the last commit")
set(CPACK_PORT_TEST_COMMIT "${release_commit}")

# Tracked files that differ from the commit, staged or not, in git's form
# for machines: each entry "XY <path>" ends in a NUL, and a rename or copy
# is followed by its source's path, so that no name is quoted or cut. The
# NULs become line ends here, as a CMake string cannot hold one.
execute_process(COMMAND "${CPACK_PORT_TEST_GIT}" --no-optional-locks -C "${release_source}"
                        status --porcelain=v1 -z --untracked-files=no
                COMMAND tr "\\000" "\\n"
                OUTPUT_VARIABLE release_status ERROR_VARIABLE release_error RESULTS_VARIABLE release_results)
if(NOT release_results STREQUAL "0;0")
  message(FATAL_ERROR "cannot tell whether ${release_source} holds uncommitted changes: git says:\n"
                      "${release_error}")
endif()
string(REGEX REPLACE "\n$" "" release_status "${release_status}")
# A ; in a name is no list separator.
string(REPLACE ";" "\\;" release_status "${release_status}")
string(REPLACE "\n" ";" release_status "${release_status}")
set(release_changed "")
set(release_source_path_follows OFF)
foreach(release_entry IN LISTS release_status)
  if(release_source_path_follows)
    set(release_source_path_follows OFF)
  else()
    string(SUBSTRING "${release_entry}" 0 1 release_staged)
    string(SUBSTRING "${release_entry}" 3 -1 release_entry)
    if(release_staged MATCHES "[RC]")
      set(release_source_path_follows ON)
    endif()
  endif()
  string(APPEND release_changed "${release_entry}\n")
endforeach()
string(REGEX REPLACE "\n$" "" release_changed "${release_changed}")
if(release_changed)
  if(NOT "$ENV{PORT_TEST_PACKAGE_UNCOMMITTED}" STREQUAL "1")
    string(REPLACE "\n" "\n  " release_list "${release_changed}")
    message(FATAL_ERROR "${release_source} is not its commit ${release_commit}: these tracked files have "
                        "uncommitted changes:\n  ${release_list}\nCommit them, or set "
                        "PORT_TEST_PACKAGE_UNCOMMITTED=1 to package the working tree anyway (its buildinfo "
                        "then lists these files).")
  endif()
  set(CPACK_PORT_TEST_UNCOMMITTED "${release_changed}")
endif()
