# Builds and packages the source from the trees people build it from, and
# checks each gives the tested program and an archive dated by the source's
# own commit, or a stop that names SOURCE_DATE_EPOCH:
#   cmake -DSOURCE_DIR=<repository> -DTOOLCHAIN_FILE=<file> -DGIT=<git> -DPROGRAM=<port-test.exe under test>
#         -DVERSION=<version> -DOUT_DIR=<scratch folder> [-DROWS=<row;...>] -P source_trees.cmake
#
# The source is first committed as it is now into a scratch repository, at a
# known odd second (1700000001): a ZIP keeps even seconds, so its entries
# must say 2023-11-14 22:13:20.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/zip_dates.cmake)
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")

set(commit_time 1700000001)
set(commit_date "2023-11-14 22:13:20")
set(epoch 1600000000)  # for the rows with SOURCE_DATE_EPOCH
set(epoch_date "2020-09-13 12:26:40")
# A folder name with what the shell and CMake's generators quote. (A ';'
# cannot be tried: CMake's own compiler check fails in such a folder.)
set(odd_name "port-test (copy) & it's $HOME")

# row: how the tree is made | SOURCE_DATE_EPOCH, or - | expected: a date, or "stop:<text in the message>"
set(table
    "clone-in-odd-folder|-|${commit_date}"
    "tarball|-|${commit_date}"
    "tarball-inside-another-repository|-|${commit_date}"
    "tarball-inside-another-repository|${epoch}|${epoch_date}"
    "copy-inside-another-repository|-|stop:SOURCE_DATE_EPOCH"
    "copy-without-history|-|stop:SOURCE_DATE_EPOCH"
    "clone-git-refuses|-|stop:dubious ownership"
    "clone-git-refuses|${epoch}|${epoch_date}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
endfunction()

function(git)
  run("${GIT}" -c user.name=port-test -c user.email=port-test@invalid -c init.defaultBranch=main ${ARGN})
endfunction()

# The scratch repository: the tree under test as it is, committed at commit_time.
set(repository "${OUT_DIR}/repository")
git(clone -q --no-hardlinks "${SOURCE_DIR}" "${repository}")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" ls-files --cached --others --exclude-standard
                OUTPUT_VARIABLE files RESULT_VARIABLE result)
string(REPLACE "\n" ";" files "${files}")
foreach(file IN LISTS files)
  if(EXISTS "${SOURCE_DIR}/${file}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${file}")
    get_filename_component(dir "${repository}/${file}" DIRECTORY)
    file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${dir}")
  elseif(file)
    file(REMOVE "${repository}/${file}")
  endif()
endforeach()
set(ENV{GIT_AUTHOR_DATE} "@${commit_time} +0000")
set(ENV{GIT_COMMITTER_DATE} "@${commit_time} +0000")
git(-C "${repository}" add -A)
git(-C "${repository}" commit -q --allow-empty -m "the tree under test")
git(-C "${repository}" archive --format=tar -o "${OUT_DIR}/source.tar" HEAD)

# A repository around some trees, with a commit of its own long before.
set(outer "${OUT_DIR}/outer")
file(MAKE_DIRECTORY "${outer}")
set(ENV{GIT_COMMITTER_DATE} "@1000000000 +0000")
git(-C "${outer}" init -q)
git(-C "${outer}" commit -q --allow-empty -m "a vendor tree")
unset(ENV{GIT_AUTHOR_DATE})
unset(ENV{GIT_COMMITTER_DATE})

function(unpack_tarball into)
  file(MAKE_DIRECTORY "${into}")
  run("${CMAKE_COMMAND}" -E tar xf "${OUT_DIR}/source.tar" WORKING_DIRECTORY "${into}")
endfunction()

# Makes the tree of kind `kind` in `tree`/source, configured and built in
# `tree`/build; the environment its packaging needs goes to `out_env`.
function(make_tree kind tree out_env)
  set(source "${tree}/source")
  # Where no outer repository is meant, git must not find the project's own
  # around the scratch folder.
  set(env "GIT_CEILING_DIRECTORIES=${tree}")
  if(kind STREQUAL "clone-in-odd-folder")
    set(source "${tree}/${odd_name}")
    git(clone -q "${repository}" "${source}")
  elseif(kind STREQUAL "tarball")
    unpack_tarball("${source}")
  elseif(kind STREQUAL "tarball-inside-another-repository")
    set(source "${outer}/vendor/port-test")
    unpack_tarball("${source}")
    set(env "")
  elseif(kind STREQUAL "copy-inside-another-repository")
    set(source "${outer}/copy/port-test")
    file(COPY "${repository}/" DESTINATION "${source}" PATTERN .git EXCLUDE)
    set(env "")
  elseif(kind STREQUAL "copy-without-history")
    file(COPY "${repository}/" DESTINATION "${source}" PATTERN .git EXCLUDE)
  elseif(kind STREQUAL "clone-git-refuses")
    git(clone -q "${repository}" "${source}")
  else()
    message(FATAL_ERROR "no tree of kind ${kind}")
  endif()
  run("${CMAKE_COMMAND}" -S "${source}" -B "${tree}/build" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}"
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF)
  run("${CMAKE_COMMAND}" --build "${tree}/build")
  if(kind STREQUAL "clone-git-refuses")
    # Owned by another user, as a clone mounted into a container is: git
    # refuses to read it. Only root can give it away; other users have git's
    # own switch for it.
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      run(chown -R 65534:65534 "${source}")
    else()
      list(APPEND env GIT_TEST_ASSUME_DIFFERENT_OWNER=1)
    endif()
  endif()
  set(${out_env} "${env}" PARENT_SCOPE)
endfunction()

set(failures "")
set(built "")
set(number 0)
foreach(row IN LISTS table)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 kind)
  list(GET fields 1 row_epoch)
  list(GET fields 2 expected)
  math(EXPR number "${number} + 1")
  set(name "${kind}, SOURCE_DATE_EPOCH ${row_epoch}")
  if(DEFINED ROWS AND NOT kind IN_LIST ROWS)
    continue()
  endif()
  set(tree "${OUT_DIR}/${kind}")
  if(NOT kind IN_LIST built)
    make_tree(${kind} "${tree}" env_${kind})
    list(APPEND built ${kind})
    # Every tree builds the program under test, byte for byte.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PROGRAM}" "${tree}/build/app/port-test.exe"
                    RESULT_VARIABLE differs)
    if(differs)
      list(APPEND failures "${name}: the program differs from ${PROGRAM}")
    endif()
  endif()
  set(env ${env_${kind}} --unset=SOURCE_DATE_EPOCH)
  if(NOT row_epoch STREQUAL "-")
    list(APPEND env SOURCE_DATE_EPOCH=${row_epoch})
  endif()
  set(package_dir "${tree}/package-${number}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env}
                          "${CMAKE_CPACK_COMMAND}" --config "${tree}/build/CPackConfig.cmake" -B "${package_dir}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(archive "${package_dir}/port-test-${VERSION}-win32.zip")
  if(expected MATCHES "^stop:(.*)")
    set(text "${CMAKE_MATCH_1}")
    string(FIND "${output}" "${text}" at)
    if(result EQUAL 0 OR EXISTS "${archive}.sha256" OR at EQUAL -1 OR NOT output MATCHES "SOURCE_DATE_EPOCH")
      list(APPEND failures "${name}: packaging did not stop with a message naming '${text}' and "
                           "SOURCE_DATE_EPOCH (status ${result}):\n${output}")
    endif()
  elseif(NOT result EQUAL 0 OR NOT EXISTS "${archive}")
    list(APPEND failures "${name}: packaging failed (${result}):\n${output}")
  else()
    zip_dates("${archive}" dates)
    list(REMOVE_DUPLICATES dates)
    if(NOT dates STREQUAL expected)
      list(APPEND failures "${name}: the archive is dated ${dates}, not ${expected}")
    endif()
  endif()
  message(STATUS "${name}: ${expected}")
endforeach()

if(EXISTS "${OUT_DIR}/clone-git-refuses/source")
  # Back to this user, so that the scratch folder can be removed as usual.
  execute_process(COMMAND id -u -n OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND chown -R "${user}:" "${OUT_DIR}/clone-git-refuses/source" ERROR_QUIET)
endif()
if(failures)
  string(JOIN "\n" failures ${failures})
  message(FATAL_ERROR "${failures}")
endif()
