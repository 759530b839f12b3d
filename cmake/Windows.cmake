# The 32-bit Windows build: its languages, reproducible debug information,
# the Wine launchers for its tests, its programs' resources and the record
# of each shipped program as linked.
# The calls into KALDRIX.dll are in assembly. (The resources are compiled
# by a command of their own: WindowsResources.cmake.)
enable_language(ASM)

# Debug information names files relative to the source and build trees, so
# that what is built does not depend on where they are (the last match wins).
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")

# Runs Windows programs of this build under Wine, each prefix of its own:
#   wine-run        a 32-bit prefix, as on 32-bit Windows;
#   wine-run-wow64  a 64-bit prefix, where the program runs under WOW64 as on
#                   most Windows PCs (Debian's wine64 beside wine32).
# Writes the launcher `script` for a prefix of its own, named after `runner`.
function(configure_wine_runner runner arch loader script)
  set(PORT_TEST_WINE_ARCH ${arch})
  set(PORT_TEST_WINE_LOADER ${loader})
  set(PORT_TEST_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix-${runner}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-run.in ${script}
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
endfunction()

if(CMAKE_CROSSCOMPILING AND BUILD_TESTING)
  find_program(PORT_TEST_WINE wine REQUIRED)
  find_program(PORT_TEST_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
  find_program(PORT_TEST_WINESERVER wineserver REQUIRED)
  configure_wine_runner(win32 win32 ${PORT_TEST_WINE} ${CMAKE_BINARY_DIR}/wine-run)
  # wine64 hands a 32-bit program to the 32-bit loader.
  configure_wine_runner(wow64 win64 ${PORT_TEST_WINE64} ${CMAKE_BINARY_DIR}/wine-run-wow64)
  set(PORT_TEST_WINE_RUNNERS win32 ${CMAKE_BINARY_DIR}/wine-run wow64 ${CMAKE_BINARY_DIR}/wine-run-wow64)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)

# What a shipped program was when it was linked, which packaging compares
# with what it packs: a change made to the file afterwards (signing it in
# place, say) never ships as the build of its commit.
function(record_as_built target)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND "${CMAKE_COMMAND}" "-DFILE=$<TARGET_FILE:${target}>"
                             "-DRECORD=${PROJECT_BINARY_DIR}/packaging/as-built/$<TARGET_FILE_NAME:${target}>.sha256"
                             -P "${PROJECT_SOURCE_DIR}/packaging/record_as_built.cmake"
                     VERBATIM)
endfunction()
