# The 32-bit Windows build: its languages, reproducible debug information,
# and the Wine launchers for its tests.
# The manifest is a resource; the calls into KALDRIX.dll are in assembly.
enable_language(RC ASM)

# Debug information names files relative to the source and build trees, so
# that what is built does not depend on where they are (the last match wins).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

# Runs Windows programs of this build under Wine, each prefix of its own:
#   wine-run        a 32-bit prefix, as on 32-bit Windows;
#   wine-run-wow64  a 64-bit prefix, where the program runs under WOW64 as on
#                   most Windows PCs (Debian's wine64 beside wine32).
if(CMAKE_CROSSCOMPILING AND BUILD_TESTING)
  find_program(PORT_TEST_WINE wine REQUIRED)
  find_program(PORT_TEST_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
  find_program(PORT_TEST_WINESERVER wineserver REQUIRED)
  set(PORT_TEST_WINE_RUNNERS "")
  foreach(runner win32 wow64)
    if(runner STREQUAL "win32")
      set(script ${CMAKE_BINARY_DIR}/wine-run)
      set(PORT_TEST_WINE_ARCH win32)
      set(PORT_TEST_WINE_LOADER ${PORT_TEST_WINE})
    else()
      set(script ${CMAKE_BINARY_DIR}/wine-run-wow64)
      set(PORT_TEST_WINE_ARCH win64)
      # It hands a 32-bit program to the 32-bit loader.
      set(PORT_TEST_WINE_LOADER ${PORT_TEST_WINE64})
    endif()
    set(PORT_TEST_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix-${runner}")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${script}
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE
                   @ONLY)
    list(APPEND PORT_TEST_WINE_RUNNERS ${runner} ${script})
  endforeach()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
