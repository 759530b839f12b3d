# Installs the Linux build into empty folders and checks what lands there: by
# default the program alone, with no RUNPATH; the stand-in only as the
# component of its own.
#   cmake -DBUILD_DIR=<build tree> -DOUT_DIR=<scratch folder> -DREADELF=<readelf> -P install_layout.cmake
function(installed_files component out)
  set(prefix ${OUT_DIR}/${component})
  set(args --install ${BUILD_DIR} --prefix ${prefix})
  if(NOT component STREQUAL "default")
    list(APPEND args --component ${component})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake ${args} failed: ${result}")
  endif()
  file(GLOB_RECURSE files RELATIVE ${prefix} ${prefix}/*)
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${OUT_DIR})
installed_files(default program_files)
if(NOT program_files STREQUAL "bin/port-test")
  message(FATAL_ERROR "a default installation holds: ${program_files}")
endif()
execute_process(COMMAND ${READELF} -d ${OUT_DIR}/default/bin/port-test OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "RUNPATH|RPATH")
  message(FATAL_ERROR "the installed program keeps a search path:\n${dynamic}")
endif()

installed_files(standin standin_files)
if(NOT standin_files MATCHES "^lib[^;]*/libKALDRIX.so$")
  message(FATAL_ERROR "the stand-in component holds: ${standin_files}")
endif()
message(STATUS "installed: ${program_files}; component standin: ${standin_files}")
