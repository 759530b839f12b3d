# The manifest and version resource of a Windows program of this project:
# <name>.manifest.in and <name>.rc.in of the calling folder, configured with
# the project's version and compiled into an object that `out_var` names.
function(add_windows_resources out_var name)
  # Windows wants a program's version in four parts of 16 bits.
  set(version_tweak 0)
  if(NOT PROJECT_VERSION_TWEAK STREQUAL "")
    set(version_tweak ${PROJECT_VERSION_TWEAK})
  endif()
  set(version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${version_tweak})
  foreach(part IN LISTS version_parts)
    if(part GREATER 65535)
      message(FATAL_ERROR "project(VERSION ${PROJECT_VERSION}): Windows takes each part of a program's "
                          "version in 16 bits, so no part can be above 65535")
    endif()
  endforeach()
  list(JOIN version_parts . PORT_TEST_VERSION_4)
  list(JOIN version_parts , PORT_TEST_VERSION_COMMAS)
  configure_file(${name}.manifest.in ${name}.manifest @ONLY)
  configure_file(${name}.rc.in ${name}.rc @ONLY)
  # windres hands its input's path and include folders to the preprocessor
  # through the shell, quoted its own way. Seen with Debian 12's windres
  # (binutils 2.40): an include folder with & fails, a ' in either path
  # breaks the shell's line, and a $ in either is expanded. Compiled here in
  # the resources' own folder, it names them relatively.
  set(resources "${CMAKE_CURRENT_BINARY_DIR}/${name}-resources.obj")
  add_custom_command(
    OUTPUT "${resources}"
    COMMAND "${CMAKE_RC_COMPILER}" --include-dir . --output-format coff ${name}.rc ${name}-resources.obj
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc" "${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest"
    COMMENT "Compiling the manifest and the version resource of ${name}"
    VERBATIM)
  set(${out_var} "${resources}" PARENT_SCOPE)
endfunction()
