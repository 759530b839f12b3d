# Installation layout and the release archive (CPack).
if(WIN32)
  # The archive holds the program, its launcher and how to place it; never
  # the stand-in.
  # The note is written with Windows line endings, which older Notepad needs
  # to show it as more than one line, and names the version it came with.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/PLACING.txt ${PROJECT_BINARY_DIR}/packaging/PLACING.txt
                 @ONLY NEWLINE_STYLE CRLF)
  # The launcher for a double-click, with cmd's line endings and the version.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/run-port-test.cmd ${PROJECT_BINARY_DIR}/packaging/run-port-test.cmd
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/PLACING.txt ${PROJECT_BINARY_DIR}/packaging/run-port-test.cmd
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # The ZIP as CPack writes it holds each file's times, owner and group;
  # reproducible_zip.cmake sets them all to the date that release_date.cmake
  # finds when packaging starts, before the checksum is taken, so that every
  # build of a commit gives the same archive.
  find_program(PORT_TEST_STRIP_NONDETERMINISM strip-nondeterminism)
  find_package(Git QUIET)
  set(CPACK_PORT_TEST_STRIP_NONDETERMINISM "${PORT_TEST_STRIP_NONDETERMINISM}")
  set(CPACK_PORT_TEST_GIT "${GIT_EXECUTABLE}")
  set(CPACK_PORT_TEST_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/release_date.cmake")
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/reproducible_zip.cmake")
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME port-test)
# The whole version, as the image and the note carry it (CPack's default
# keeps only three parts).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "port-test developers")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# port-test-<version>-win32.zip.sha256 beside the archive, to check a download.
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
