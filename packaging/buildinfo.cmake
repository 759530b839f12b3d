# CPack runs this after reproducible_zip.cmake: port-test-<version>-win32.buildinfo
# beside the archive, in the shape of Debian's .buildinfo, saying what the
# archive was made from and with: the commit, the date, the checksums, and
# the versions of the Debian packages that shape its bytes. It carries no
# build time and no build path, so two builds of one commit give the same
# buildinfo. docs/release.md says how to rebuild and compare.
set(buildinfo_file "${CPACK_OUTPUT_FILE_PREFIX}/${CPACK_PACKAGE_FILE_NAME}.buildinfo")
file(REMOVE "${buildinfo_file}")

# " <sha256> <size> <name>" for each file, as Checksums-Sha256 has it.
set(buildinfo_checksums "")
foreach(file IN LISTS CPACK_PACKAGE_FILES ITEMS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/port-test.exe")
  if(NOT EXISTS "${file}")
    # CPack ignores an error here: without the archive it fails instead.
    file(REMOVE ${CPACK_PACKAGE_FILES})
    message(FATAL_ERROR "no ${file} to take the checksum of")
  endif()
  file(SHA256 "${file}" sha256)
  file(SIZE "${file}" size)
  get_filename_component(name "${file}" NAME)
  string(APPEND buildinfo_checksums "\n ${sha256} ${size} ${name}")
endforeach()

# The compiler's own packages, from the files it runs, and the others by name.
set(buildinfo_depends "")
find_program(buildinfo_dpkg_query dpkg-query)
if(buildinfo_dpkg_query)
  set(packages ${CPACK_PORT_TEST_TOOL_PACKAGES})
  foreach(tool_file IN LISTS CPACK_PORT_TEST_TOOL_FILES)
    file(REAL_PATH "${tool_file}" tool_file)
    execute_process(COMMAND "${buildinfo_dpkg_query}" -S "${tool_file}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE result ERROR_QUIET)
    if(result EQUAL 0 AND owner MATCHES "^([^:, ]+)")
      list(APPEND packages "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  execute_process(COMMAND "${buildinfo_dpkg_query}" -W "-f=\${Package} (= \${Version})\n" ${packages}
                  OUTPUT_VARIABLE installed ERROR_VARIABLE missing)
  string(STRIP "${installed}" installed)
  string(REPLACE "\n" ";" installed "${installed}")
  list(SORT installed)
  string(JOIN ",\n " buildinfo_depends ${installed})
  string(PREPEND buildinfo_depends "\n ")
  if(missing)
    string(STRIP "${missing}" missing)
    string(APPEND buildinfo_depends "\nNot-Installed:\n ${missing}")
  endif()
else()
  set(buildinfo_depends " unknown: this machine has no dpkg-query")
endif()

set(buildinfo "Format: 1.0
Source: port-test
Version: ${CPACK_PACKAGE_VERSION}
Git-Commit: ${CPACK_PORT_TEST_COMMIT}
")
if(CPACK_PORT_TEST_UNCOMMITTED)
  string(REPLACE "\n" "\n " changed "${CPACK_PORT_TEST_UNCOMMITTED}")
  string(APPEND buildinfo "Uncommitted-Changes:\n ${changed}\n")
endif()
string(APPEND buildinfo "Source-Date-Epoch: ${CPACK_PORT_TEST_EPOCH}
Source-Date-From: ${CPACK_PORT_TEST_EPOCH_FROM}
Checksums-Sha256:${buildinfo_checksums}
Installed-Build-Depends:${buildinfo_depends}
")
file(WRITE "${buildinfo_file}" "${buildinfo}")
message(STATUS "${buildinfo_file}: how the archive was made")
