# Installation layout and the release archive (CPack).
if(WIN32)
  # The archive holds the program and how to place it; never the stand-in.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/PLACING.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME port-test)
set(CPACK_PACKAGE_VENDOR "port-test developers")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
