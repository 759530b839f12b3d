# CPack reads this before it makes anything (CPACK_PROJECT_CONFIG_FILE): the
# one date that every entry of the release archive gets, for
# reproducible_zip.cmake. An error here stops packaging before any archive or
# checksum is written. The date, in this order:
# 1. SOURCE_DATE_EPOCH, where it is set;
# 2. the time of the commit the source comes from: in a tarball made by
#    git archive, the time it wrote into packaging/source-commit-time; in a
#    clone, the last commit's, but only when the source folder is the clone's
#    top level (else git would answer for a repository around it);
# 3. else packaging stops: a build dated otherwise would look like the
#    release of its commit and not be it.
if(NOT CPACK_PORT_TEST_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism was not found when the build was configured; "
                      "it makes the archive reproducible (scripts/install-deps windows)")
endif()

# Variables of this file's own begin with release_: CPack reads it in its own scope.
set(release_how_to_set "Set SOURCE_DATE_EPOCH to the commit's time in seconds since 1970 to package \
anyway, e.g. SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) in a clone of the source.")
set(release_source "${CPACK_PORT_TEST_SOURCE_DIR}")
file(READ "${release_source}/packaging/source-commit-time" release_stamp)
string(STRIP "${release_stamp}" release_stamp)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(release_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT release_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${release_epoch}', not a number of seconds since 1970")
  endif()
  set(CPACK_PORT_TEST_EPOCH_FROM "SOURCE_DATE_EPOCH")
elseif(release_stamp MATCHES "^[0-9]+$")
  set(release_epoch "${release_stamp}")
  set(CPACK_PORT_TEST_EPOCH_FROM "the commit that git archive wrote into packaging/source-commit-time")
elseif(NOT release_stamp STREQUAL "$Format:%ct$")
  message(FATAL_ERROR "packaging/source-commit-time holds '${release_stamp}', neither a commit's time nor "
                      "git archive's placeholder. ${release_how_to_set}")
else()
  if(NOT CPACK_PORT_TEST_GIT)
    message(FATAL_ERROR "${release_source} is not a tarball made by git archive, and git was not found to read "
                        "its commit. ${release_how_to_set}")
  endif()
  # git's own refusal (not a clone, a clone owned by another user) stops
  # packaging with git's message: it is never taken for "no commit".
  execute_process(COMMAND "${CPACK_PORT_TEST_GIT}" -C "${release_source}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE release_top_level ERROR_VARIABLE release_git_error RESULT_VARIABLE release_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT release_result EQUAL 0)
    message(FATAL_ERROR "cannot date the archive by the source's commit: git says about ${release_source}:\n"
                        "${release_git_error}${release_how_to_set}")
  endif()
  file(REAL_PATH "${release_top_level}" release_top_level)
  file(REAL_PATH "${release_source}" release_source_real)
  if(NOT release_top_level STREQUAL release_source_real)
    message(FATAL_ERROR "${release_source} is not the top level of a git clone but lies inside the repository "
                        "${release_top_level}, whose commits are not the source's. ${release_how_to_set}")
  endif()
  execute_process(COMMAND "${CPACK_PORT_TEST_GIT}" -C "${release_source}" log -1 --format=%ct
                  OUTPUT_VARIABLE release_epoch ERROR_VARIABLE release_git_error RESULT_VARIABLE release_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT release_result EQUAL 0 OR NOT release_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "cannot read the last commit of ${release_source}: ${release_git_error}${release_how_to_set}")
  endif()
  set(CPACK_PORT_TEST_EPOCH_FROM "the last commit")
endif()
set(CPACK_PORT_TEST_EPOCH "${release_epoch}")
