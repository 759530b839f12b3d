# Builds and packages the source from the trees and in the situations people
# make releases in, and checks each gives the tested program and launcher
# and an archive dated by the source's own commit with a buildinfo that
# tells the truth, or a clear stop:
#   cmake -DSOURCE_DIR=<repository> -DTOOLCHAIN_FILE=<file> -DGIT=<git> -DPROGRAM=<port-test.exe under test>
#         -DLAUNCHER=<run-port-test.exe under test> -DVERSION=<version> -DOUT_DIR=<scratch folder>
#         [-DROWS=<kind;...>] -P source_trees.cmake
#
# The source is first committed as it is now into a scratch repository, at a
# known odd second (1700000001): a ZIP's DOS fields keep even seconds, so
# its entries must say 2023-11-14 22:13:20.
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
set(uncommitted PORT_TEST_PACKAGE_UNCOMMITTED=1)
# The renamed file of the clone with changes.
set(renamed_file "docs/tests; été.md")
set(later_commit_time 1700000101)
set(later_commit_date "2023-11-14 22:15:00")

# row: how the tree is made | its packaging's environment, or - | expected:
# a date, or "stop:<text>[+<text>...]" for a stop whose message holds each
# text | texts that the output, the buildinfo or the archive's note must
# hold, separated by +, or - (line breaks and indents count as one space)
set(table
    "clone-in-odd-folder|-|${commit_date}|-"
    "clone-in-odd-folder|GIT_DIR=@outer@/.git|${commit_date}|-"
    "tarball|-|${commit_date}|-"
    "tarball|SOURCE_DATE_EPOCH=4294967295|2106-02-07 06:28:14|4294967295 (2106-02-07 06:28:15 UTC)"
    "tarball|SOURCE_DATE_EPOCH=4294967296|stop:4294967296 (2106-02-07 06:28:16 UTC+past the last one|-"
    "tarball|SOURCE_DATE_EPOCH=4354819200|stop:4354819200 (2108-01-01 00:00:00 UTC+past the last one|-"
    "tarball|SOURCE_DATE_EPOCH=1797638025000|stop:1797638025000 (58934-11-18 15:50:00 UTC+not milliseconds|-"
    "tarball|SOURCE_DATE_EPOCH=99999999999999999|stop:99999999999999999 (3168875820-09-06 09:46:39 UTC+past the last one|-"
    "tarball|SOURCE_DATE_EPOCH=0${epoch}|${epoch_date}|${epoch} (${epoch_date} UTC)"
    "tarball|TZ=JST-9|${commit_date}|1700000001 (2023-11-14 22:13:21 UTC)"
    "tarball|SOURCE_DATE_EPOCH=315000000|1980-01-01 12:01:00|315000000 (1979-12-25 20:00:00 UTC), written as the first date a ZIP can carry, 1980-01-01 12:01:00 UTC"
    "tarball-inside-another-repository|-|${commit_date}|-"
    "tarball-inside-another-repository|SOURCE_DATE_EPOCH=${epoch}|${epoch_date}|-"
    "tarball-made-a-clone|-|stop:app/main.cpp+PORT_TEST_PACKAGE_UNCOMMITTED|-"
    "copy-inside-another-repository|-|stop:SOURCE_DATE_EPOCH|-"
    "copy-without-history|-|stop:SOURCE_DATE_EPOCH|-"
    "clone-without-commit|-|stop:no commit yet|-"
    "clone-git-refuses|-|stop:git cannot read the clone+dubious ownership|-"
    "clone-git-refuses|SOURCE_DATE_EPOCH=${epoch}|stop:git cannot read the clone+dubious ownership|-"
    "clone-with-change|-|stop:packaging/PLACING.txt+PORT_TEST_PACKAGE_UNCOMMITTED|-"
    "clone-with-change|PORT_TEST_PACKAGE_UNCOMMITTED=0|stop:packaging/PLACING.txt+PORT_TEST_PACKAGE_UNCOMMITTED|-"
    "clone-with-change|PORT_TEST_PACKAGE_UNCOMMITTED=|stop:packaging/PLACING.txt+PORT_TEST_PACKAGE_UNCOMMITTED|-"
    "clone-with-change|${uncommitted}|${commit_date}|Uncommitted-Changes: docs/tests.md packaging/PLACING.txt docs/tests+été.md Source-Date-Epoch+port-test-${VERSION}-dirty-win32.zip holds uncommitted changes"
    "clone-with-hidden-change|-|stop:app/main.cpp+device/kaldrix.h|-"
    "clone-with-untracked-file|-|stop:app/kaldrix.h|-"
    "commit-after-build|-|${later_commit_date}|A later commit's line."
    "program-commit-after-build|-|${later_commit_date}|-"
    "version-commit-after-build|-|stop:version 9.8.7+version ${VERSION}+run cpack again|-"
    "failing-commit-after-build|-|stop:building+before packaging failed+a later commit that does not build|-"
    "program-changed-after-build|-|stop:port-test.exe in+is not the file the build made|-"
    "launcher-changed-after-build|-|stop:run-port-test.exe in+is not the file the build made|-"
    "note-changed-after-build|-|stop:PLACING.txt in+is not the file the build made|-"
    "signed-head-shown|-|${later_commit_date}|-"
    "strip-nondeterminism-fails|-|stop:strip-nondeterminism failed|-"
    "release-workflow|-|${commit_date}|-")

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

# The scratch repository: the tree under test as it is, committed at
# commit_time. Every file is copied, whatever its time stamp.
set(repository "${OUT_DIR}/repository")
git(clone -q --no-hardlinks "${SOURCE_DIR}" "${repository}")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" ls-files --cached --others --exclude-standard
                OUTPUT_VARIABLE files RESULT_VARIABLE result)
string(REPLACE "\n" ";" files "${files}")
foreach(file IN LISTS files)
  if(EXISTS "${SOURCE_DIR}/${file}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${file}")
    get_filename_component(dir "${repository}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${SOURCE_DIR}/${file}" "${repository}/${file}")
  elseif(file)
    file(REMOVE "${repository}/${file}")
  endif()
endforeach()
set(ENV{GIT_AUTHOR_DATE} "@${commit_time} +0000")
set(ENV{GIT_COMMITTER_DATE} "@${commit_time} +0000")
git(-C "${repository}" add -A)
git(-C "${repository}" commit -q --allow-empty -m "the tree under test")
git(-C "${repository}" archive --format=tar -o "${OUT_DIR}/source.tar" HEAD)
execute_process(COMMAND "${GIT}" -C "${repository}" rev-parse HEAD OUTPUT_VARIABLE commit
                OUTPUT_STRIP_TRAILING_WHITESPACE)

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

# Only the programs: what the archive holds, and what each row compares.
function(configure_and_build source build)
  run("${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}"
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF ${ARGN})
  run("${CMAKE_COMMAND}" --build "${build}" --target port-test run-port-test)
endfunction()

# Makes the tree of kind `kind` in `tree`, with the source in `tree`/source
# and the build in `tree`/build; the build folder goes to `out_build` and
# the environment its packaging needs to `out_env`.
function(make_tree kind tree out_build out_env)
  set(source "${tree}/source")
  set(build "${tree}/build")
  # Where no outer repository is meant, git must not find the project's own
  # around the scratch folder.
  set(env "GIT_CEILING_DIRECTORIES=${tree}")
  set(options "")
  if(kind MATCHES "^(clone-.*|.*-after-build|signed-head-shown|release-workflow)$"
     AND NOT kind STREQUAL "clone-without-commit")
    git(clone -q "${repository}" "${source}")
  elseif(kind MATCHES "^(tarball|tarball-made-a-clone|strip-nondeterminism-fails)$")
    unpack_tarball("${source}")
  elseif(kind STREQUAL "tarball-inside-another-repository")
    set(source "${outer}/vendor/port-test")
    unpack_tarball("${source}")
    set(env "")
  elseif(kind STREQUAL "copy-inside-another-repository")
    set(source "${outer}/copy/port-test")
    file(COPY "${repository}/" DESTINATION "${source}" PATTERN .git EXCLUDE)
    set(env "")
  elseif(kind MATCHES "^(copy-without-history|clone-without-commit)$")
    file(COPY "${repository}/" DESTINATION "${source}" PATTERN .git EXCLUDE)
  else()
    message(FATAL_ERROR "no tree of kind ${kind}")
  endif()
  if(kind STREQUAL "release-workflow")
    set(build "${source}/build/release")
  endif()

  # Changes that leave the program's bytes as they are: comments, and a
  # header that is the same as the one it shadows.
  if(kind STREQUAL "clone-without-commit")
    git(-C "${source}" init -q)
  elseif(kind STREQUAL "clone-with-change")
    # A change to the note, which the archive holds and the program does not,
    # and a staged rename to a name with a ; and letters beyond ASCII.
    file(APPEND "${source}/packaging/PLACING.txt" "An uncommitted line.\n")
    # (Not through git(), whose ARGN would split the name at its ;.)
    execute_process(COMMAND "${GIT}" -C "${source}" mv docs/tests.md "${renamed_file}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "git mv to '${renamed_file}' failed: ${result}")
    endif()
  elseif(kind STREQUAL "clone-with-hidden-change")
    # Changes git is told not to look at, by either index bit.
    file(APPEND "${source}/app/main.cpp" "// A change git is told to assume is not there.\n")
    git(-C "${source}" update-index --assume-unchanged app/main.cpp)
    file(APPEND "${source}/device/kaldrix.h" "// A change git is told to skip.\n")
    git(-C "${source}" update-index --skip-worktree device/kaldrix.h)
  elseif(kind STREQUAL "clone-with-untracked-file")
    # A header the compiler finds before the one in device/.
    file(COPY_FILE "${source}/device/kaldrix.h" "${source}/app/kaldrix.h")
  elseif(kind STREQUAL "tarball-made-a-clone")
    # The tarball's stamp names the tarball's commit; the clone made of it
    # has a commit of its own and a change.
    git(-C "${source}" init -q)
    git(-C "${source}" add -A)
    git(-C "${source}" commit -q -m "the tarball, committed")
    file(APPEND "${source}/app/main.cpp" "// A change to the clone.\n")
  elseif(kind STREQUAL "strip-nondeterminism-fails")
    list(APPEND options -DPORT_TEST_STRIP_NONDETERMINISM=/bin/false)
  endif()

  if(kind STREQUAL "release-workflow")
    # The release's one command, which packages too.
    run("${CMAKE_COMMAND}" -E env ${env} "${CMAKE_COMMAND}" --workflow --preset release
        WORKING_DIRECTORY "${source}")
  else()
    configure_and_build("${source}" "${build}" ${options})
  endif()
  # The programs as built, before anything below changes them.
  file(COPY_FILE "${build}/app/port-test.exe" "${tree}/built-port-test.exe")
  file(COPY_FILE "${build}/launcher/run-port-test.exe" "${tree}/built-run-port-test.exe")

  # After the build, a later commit that packaging alone must build first:
  # one that changes the note, the program, the version, or one that does
  # not build.
  set(later_change "")
  if(kind STREQUAL "commit-after-build")
    file(APPEND "${source}/packaging/PLACING.txt" "A later commit's line.\n")
    set(later_change ON)
  elseif(kind STREQUAL "program-commit-after-build")
    file(READ "${source}/app/main.cpp" text)
    string(REPLACE "write to port 2: " "written to port 2: " text "${text}")
    file(WRITE "${source}/app/main.cpp" "${text}")
    set(later_change ON)
  elseif(kind STREQUAL "version-commit-after-build")
    file(READ "${source}/CMakeLists.txt" text)
    string(REPLACE "VERSION ${VERSION}" "VERSION 9.8.7" text "${text}")
    file(WRITE "${source}/CMakeLists.txt" "${text}")
    set(later_change ON)
  elseif(kind STREQUAL "failing-commit-after-build")
    file(APPEND "${source}/app/main.cpp" "#error a later commit that does not build\n")
    set(later_change ON)
  elseif(kind STREQUAL "signed-head-shown")
    # A signed commit, with git told to show signatures in its log, as
    # log.showSignature=true does for someone who signs.
    # (Not through run(), whose ARGN would drop the empty passphrase.)
    execute_process(COMMAND ssh-keygen -q -t ed25519 -N "" -C port-test -f "${tree}/signing-key"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "ssh-keygen failed: ${result}")
    endif()
    git(-C "${source}" config log.showSignature true)
    set(ENV{GIT_COMMITTER_DATE} "@${later_commit_time} +0000")
    git(-C "${source}" -c gpg.format=ssh "-c" "user.signingkey=${tree}/signing-key.pub"
        commit -q -S --allow-empty -m "a signed commit")
    unset(ENV{GIT_COMMITTER_DATE})
  elseif(kind STREQUAL "program-changed-after-build")
    # As signing the built program in place would.
    file(APPEND "${build}/app/port-test.exe" "x")
  elseif(kind STREQUAL "launcher-changed-after-build")
    file(APPEND "${build}/launcher/run-port-test.exe" "x")
  elseif(kind STREQUAL "note-changed-after-build")
    file(APPEND "${build}/packaging/PLACING.txt" "An edit to the built note.\r\n")
  elseif(kind STREQUAL "clone-git-refuses")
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
  if(later_change)
    set(ENV{GIT_COMMITTER_DATE} "@${later_commit_time} +0000")
    git(-C "${source}" commit -q -a -m "a later commit")
    unset(ENV{GIT_COMMITTER_DATE})
  endif()
  set(${out_build} "${build}" PARENT_SCOPE)
  set(${out_env} "${env}" PARENT_SCOPE)
endfunction()

# What the buildinfo beside `archive` must say, checked against the archive,
# the files it holds, the commit, the date, dpkg and the environment
# packaging had (`expected_environment`, its lines); failures go to `out`.
function(check_buildinfo archive expected_commit expected_epoch expected_from expected_environment name out)
  string(REGEX REPLACE "\\.zip$" ".buildinfo" buildinfo "${archive}")
  set(failures "")
  if(NOT EXISTS "${buildinfo}")
    set(${out} "${name}: no ${buildinfo}" PARENT_SCOPE)
    return()
  endif()
  file(READ "${buildinfo}" text)
  set(unpacked "${archive}.unpacked")
  file(MAKE_DIRECTORY "${unpacked}")
  run("${CMAKE_COMMAND}" -E tar xf "${archive}" WORKING_DIRECTORY "${unpacked}")
  foreach(file "${archive}" "${unpacked}/PLACING.txt" "${unpacked}/port-test.exe" "${unpacked}/run-port-test.exe")
    execute_process(COMMAND sha256sum "${file}" OUTPUT_VARIABLE sum)
    string(REGEX MATCH "^[0-9a-f]+" sum "${sum}")
    file(SIZE "${file}" size)
    get_filename_component(file_name "${file}" NAME)
    if(NOT text MATCHES "\nChecksums-Sha256:(\n [^\n]+)*\n ${sum} ${size} ${file_name}\n")
      list(APPEND failures "${name}: the buildinfo does not give ${file_name} as ${sum} ${size}")
    endif()
  endforeach()
  if(NOT text MATCHES "^Format: 1.0\nSource: port-test\nVersion: ${VERSION}\nGit-Commit: ${expected_commit}\n")
    list(APPEND failures "${name}: the buildinfo does not begin with version ${VERSION} and commit ${expected_commit}")
  endif()
  string(FIND "${text}" "\nSource-Date-Epoch: ${expected_epoch}\nSource-Date-From: ${expected_from}\n" at)
  if(at EQUAL -1)
    list(APPEND failures "${name}: the buildinfo does not give the date ${expected_epoch} from ${expected_from}")
  endif()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(FIND "${text}" "\nBuild-Architecture: ${architecture}\n" at)
  if(at EQUAL -1)
    list(APPEND failures "${name}: the buildinfo does not give the architecture ${architecture}")
  endif()
  string(REGEX MATCH "\nInstalled-Build-Depends:(\n [^\n]+)+" depends "${text}")
  string(REGEX MATCHALL "\n [^ ]+ \\(= [^)]+\\)" depends "${depends}")
  # The compiler's own packages, of the variant in use; what the tools
  # load (CMake writes the ZIP with libarchive and zlib); the rest by name.
  foreach(package "g\\+\\+-mingw-w64-i686-(win32|posix)" "gcc-mingw-w64-i686-(win32|posix)" libarchive13 zlib1g
                  libc6 perl perl-base libisl23 libarchive-zip-perl mingw-w64-i686-dev binutils-mingw-w64-i686 cmake
                  ninja-build strip-nondeterminism)
    if(NOT depends MATCHES "\n ${package} ")
      list(APPEND failures "${name}: the buildinfo does not list ${package}")
    endif()
  endforeach()
  foreach(entry IN LISTS depends)
    string(REGEX MATCH "^\n ([^ ]+) \\(= ([^)]+)\\)$" entry "${entry}")
    set(package "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    # (Once for each architecture it is installed for.)
    execute_process(COMMAND dpkg-query -W "-f=\${Version}\n" "${package}" OUTPUT_VARIABLE installed)
    string(REGEX REPLACE "\n.*" "" installed "${installed}")
    if(NOT installed STREQUAL version)
      list(APPEND failures "${name}: the buildinfo gives ${package} ${version}; installed is '${installed}'")
    endif()
  endforeach()
  if(text MATCHES "\nNot-Installed:")
    list(APPEND failures "${name}: the buildinfo says a package is not installed:\n${text}")
  endif()
  string(REGEX MATCH "\nEnvironment:(\n [^\n]+)*\n$" environment "${text}")
  if(NOT environment STREQUAL "\nEnvironment:${expected_environment}\n")
    list(APPEND failures "${name}: the buildinfo's environment is '${environment}', not '${expected_environment}'")
  endif()
  if(text MATCHES "${OUT_DIR}|Build-Date|Build-Path")
    list(APPEND failures "${name}: the buildinfo names a build path or time:\n${text}")
  endif()
  set(${out} "${failures}" PARENT_SCOPE)
endfunction()

set(failures "")
set(built "")
set(number 0)
foreach(row IN LISTS table)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 kind)
  list(GET fields 1 row_env)
  list(GET fields 2 expected)
  list(GET fields 3 texts)
  string(CONFIGURE "${row_env}" row_env @ONLY)
  math(EXPR number "${number} + 1")
  set(name "${kind}, ${row_env}")
  if(DEFINED ROWS AND NOT kind IN_LIST ROWS)
    continue()
  endif()
  set(tree "${OUT_DIR}/${kind}")
  if(kind STREQUAL "clone-in-odd-folder")
    # Source and build alike, as a user who unpacks into such a folder has them.
    set(tree "${OUT_DIR}/${odd_name}")
  endif()
  if(NOT kind IN_LIST built)
    make_tree(${kind} "${tree}" build_${kind} env_${kind})
    list(APPEND built ${kind})
    # Every tree builds the programs under test, byte for byte.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PROGRAM}" "${tree}/built-port-test.exe"
                    RESULT_VARIABLE differs)
    if(differs)
      list(APPEND failures "${name}: the program differs from ${PROGRAM}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${LAUNCHER}" "${tree}/built-run-port-test.exe"
                    RESULT_VARIABLE differs)
    if(differs)
      list(APPEND failures "${name}: the launcher differs from ${LAUNCHER}")
    endif()
  endif()
  if(kind STREQUAL "release-workflow")
    # The workflow has packaged it: the same bytes as the separate commands,
    # and the same buildinfo, from another folder.
    set(archive "${build_${kind}}/package/port-test-${VERSION}-win32.zip")
    set(reference "${OUT_DIR}/${odd_name}/package-1/port-test-${VERSION}-win32")
    foreach(suffix .zip .zip.sha256 .buildinfo)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${reference}${suffix}"
                              "${build_${kind}}/package/port-test-${VERSION}-win32${suffix}"
                      RESULT_VARIABLE differs)
      if(differs)
        list(APPEND failures "${name}: its ${suffix} differs from the one of the separate commands")
      endif()
    endforeach()
    set(result 0)
    set(output "")
  else()
    set(env ${env_${kind}} --unset=SOURCE_DATE_EPOCH)
    if(NOT row_env STREQUAL "-")
      list(APPEND env ${row_env})
    endif()
    set(package_dir "${tree}/package-${number}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env}
                            "${CMAKE_CPACK_COMMAND}" --config "${build_${kind}}/CPackConfig.cmake" -B "${package_dir}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(archive "${package_dir}/port-test-${VERSION}-win32.zip")
    if(row_env STREQUAL uncommitted)
      set(archive "${package_dir}/port-test-${VERSION}-dirty-win32.zip")
    endif()
  endif()
  if(kind STREQUAL "clone-with-change")
    # Every changed file, each name whole on a line of its own: in the stop,
    # or in the buildinfo.
    set(listing "${output}")
    string(REGEX REPLACE "\\.zip$" ".buildinfo" buildinfo "${archive}")
    if(EXISTS "${buildinfo}")
      file(READ "${buildinfo}" listing)
    endif()
    foreach(changed "${renamed_file}" docs/tests.md packaging/PLACING.txt)
      # (CMake indents the stop's lines further.)
      string(FIND "${listing}" "  ${changed}\n" at_stop)
      string(FIND "${listing}" "\n ${changed}\n" at_buildinfo)
      if(at_stop EQUAL -1 AND at_buildinfo EQUAL -1)
        list(APPEND failures "${name}: '${changed}' is not listed on a line of its own:\n${listing}")
      endif()
    endforeach()
  endif()
  # CMake breaks its messages' lines.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_output "${output}")
  if(expected MATCHES "^stop:(.*)")
    string(REPLACE "+" ";" stop_texts "${CMAKE_MATCH_1}")
    set(missing "")
    foreach(text IN LISTS stop_texts)
      string(FIND "${flat_output}" "${text}" at)
      if(at EQUAL -1)
        list(APPEND missing "'${text}'")
      endif()
    endforeach()
    file(GLOB made "${package_dir}/port-test-*")
    if(result EQUAL 0 OR made OR missing)
      list(APPEND failures "${name}: packaging did not stop with a message naming ${stop_texts} "
                           "(status ${result}; missing ${missing}; left ${made}):\n${output}")
    endif()
  elseif(NOT result EQUAL 0 OR NOT EXISTS "${archive}")
    list(APPEND failures "${name}: packaging failed (${result}):\n${output}")
  else()
    zip_dates("${archive}" dates)
    list(REMOVE_DUPLICATES dates)
    if(NOT dates STREQUAL expected)
      list(APPEND failures "${name}: the archive is dated ${dates}, not ${expected}")
    endif()
    set(expected_commit "${commit}")
    set(expected_epoch ${commit_time})
    set(expected_from "the last commit")
    if(kind MATCHES "^tarball")
      set(expected_from "the commit that git archive wrote into packaging/source-commit-time")
    elseif(kind MATCHES "^(commit-after-build|program-commit-after-build|signed-head-shown)$")
      execute_process(COMMAND "${GIT}" -C "${tree}/source" rev-parse HEAD OUTPUT_VARIABLE expected_commit
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      set(expected_epoch ${later_commit_time})
    endif()
    if(row_env MATCHES "^SOURCE_DATE_EPOCH=0*([0-9]+)$")
      set(expected_epoch ${CMAKE_MATCH_1})
      set(expected_from "SOURCE_DATE_EPOCH")
    endif()
    # Packaging's environment: this one's, with the row's and without
    # SOURCE_DATE_EPOCH but where the row sets it.
    set(expected_environment "")
    foreach(variable LC_ALL LANG PORT_TEST_PACKAGE_UNCOMMITTED SOURCE_DATE_EPOCH TZ)
      if(row_env MATCHES "^${variable}=(.*)$")
        string(APPEND expected_environment "\n ${variable}=\"${CMAKE_MATCH_1}\"")
      elseif(DEFINED ENV{${variable}} AND NOT variable STREQUAL "SOURCE_DATE_EPOCH")
        string(APPEND expected_environment "\n ${variable}=\"$ENV{${variable}}\"")
      endif()
    endforeach()
    check_buildinfo("${archive}" "${expected_commit}" "${expected_epoch}" "${expected_from}"
                    "${expected_environment}" "${name}" buildinfo_failures)
    list(APPEND failures ${buildinfo_failures})
    # No row changes the launcher's sources: every archive holds the tested one.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${LAUNCHER}" "${archive}.unpacked/run-port-test.exe"
                    RESULT_VARIABLE differs)
    if(differs)
      list(APPEND failures "${name}: the archive's run-port-test.exe is not the tested ${LAUNCHER}")
    endif()
    if(kind STREQUAL "program-commit-after-build")
      # The later commit's program, built by packaging: not the one built
      # before it.
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${archive}.unpacked/port-test.exe"
                              "${build_${kind}}/app/port-test.exe" RESULT_VARIABLE differs_from_rebuilt)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${archive}.unpacked/port-test.exe"
                              "${tree}/built-port-test.exe" RESULT_VARIABLE differs_from_earlier)
      if(differs_from_rebuilt OR NOT differs_from_earlier)
        list(APPEND failures "${name}: the archive does not hold the later commit's program, built by packaging")
      endif()
    endif()
    if(NOT texts STREQUAL "-")
      string(REGEX REPLACE "\\.zip$" ".buildinfo" buildinfo "${archive}")
      file(READ "${buildinfo}" buildinfo_text)
      file(READ "${archive}.unpacked/PLACING.txt" note)
      string(REGEX REPLACE "[ \t\r\n]+" " " searched "${flat_output} ${buildinfo_text} ${note}")
      string(REPLACE "+" ";" texts "${texts}")
      foreach(text IN LISTS texts)
        string(FIND "${searched}" "${text}" at)
        if(at EQUAL -1)
          list(APPEND failures "${name}: neither the output, the buildinfo nor the note holds '${text}':\n"
                               "${searched}")
        endif()
      endforeach()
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
