# The 32-bit Windows program: the C++ runtime and libgcc linked in, so that
# the only load-time imports are KALDRIX.dll and the system's own DLLs; ASLR
# and DEP requested from the loader.
add_link_options(-static LINKER:--dynamicbase LINKER:--nxcompat)
# The C runtime's own printf: nothing more is needed for "%d".
add_compile_definitions(__USE_MINGW_ANSI_STDIO=0)

enable_language(RC)

# Runs Windows programs of this build under Wine, in a prefix of its own.
if(CMAKE_CROSSCOMPILING)
  find_program(PORT_TEST_WINE wine REQUIRED)
  set(PORT_TEST_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
