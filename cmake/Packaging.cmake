# Installation layout and the release archive (CPack).
if(WIN32)
  # The archive holds the program and how to place it; never the stand-in.
  # The note is written with Windows line endings, which older Notepad needs
  # to show it as more than one line, and names the version it came with.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/PLACING.txt ${PROJECT_BINARY_DIR}/packaging/PLACING.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/PLACING.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME port-test)
set(CPACK_PACKAGE_VENDOR "port-test developers")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The program without its debug information and symbols.
set(CPACK_STRIP_FILES ON)
# port-test-<version>-win32.zip.sha256 beside the archive, to check a download.
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
