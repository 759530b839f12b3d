# Configures a copy of the source with another project(VERSION) and checks
# that the version reaches everything that carries it: the archive's name,
# the note's title, and the manifest and the version resource of each
# program (port-test.exe and its launcher run-port-test.exe); and that a
# version the image cannot carry is refused at configure time, in any part.
#   cmake -DSOURCE_DIR=<repository> -DTOOLCHAIN_FILE=<file> -DOUT_DIR=<scratch folder>
#         -P version_everywhere.cmake
file(REMOVE_RECURSE ${OUT_DIR})

# Configures the source with project(VERSION `version`) in `tree`.
function(configure_with version tree out_result out_output)
  set(source ${tree}/source)
  file(COPY ${SOURCE_DIR}/ DESTINATION ${source} PATTERN .git EXCLUDE PATTERN build EXCLUDE)
  file(READ ${source}/CMakeLists.txt project_file)
  string(REGEX REPLACE "project\\(port-test VERSION [0-9.]+" "project(port-test VERSION ${version}"
                       project_file "${project_file}")
  file(WRITE ${source}/CMakeLists.txt "${project_file}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${tree}/build -G Ninja
                          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DBUILD_TESTING=OFF
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(expect_in file text)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} does not hold '${text}'")
  endif()
endfunction()

configure_with(1.2.4.7 ${OUT_DIR}/four-parts result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with version 1.2.4.7 failed:\n${output}")
endif()
set(build ${OUT_DIR}/four-parts/build)
expect_in(${build}/CPackConfig.cmake "set(CPACK_PACKAGE_FILE_NAME \"port-test-1.2.4.7-win32\")")
expect_in(${build}/packaging/PLACING.txt "port-test 1.2.4.7 - ")
foreach(resources app/port-test launcher/run-port-test)
  expect_in(${build}/${resources}.manifest "version=\"1.2.4.7\"")
  expect_in(${build}/${resources}.rc "FILEVERSION 1,2,4,7")
  expect_in(${build}/${resources}.rc "VALUE \"FileVersion\", \"1.2.4.7\"")
endforeach()

# Windows keeps each part in 16 bits: 65535 is the largest that every part
# can carry, and 65536 in any one part is refused.
configure_with(65535.65535.65535.65535 ${OUT_DIR}/largest result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with version 65535.65535.65535.65535 failed:\n${output}")
endif()
expect_in(${OUT_DIR}/largest/build/app/port-test.rc "FILEVERSION 65535,65535,65535,65535")
expect_in(${OUT_DIR}/largest/build/launcher/run-port-test.rc "FILEVERSION 65535,65535,65535,65535")
set(refused "")
foreach(version 65536.0.0 1.65536.0 1.2.65536 1.2.3.65536)
  configure_with(${version} ${OUT_DIR}/too-large-${version} result output)
  if(result EQUAL 0 OR NOT output MATCHES "no part can be above 65535")
    message(FATAL_ERROR "version ${version} was not refused with a clear message:\n${output}")
  endif()
  list(APPEND refused ${version})
endforeach()
message(STATUS "version 1.2.4.7 reaches the archive's name, the note, and both programs' manifests and "
               "version resources; 65535 in every part is taken, and ${refused} are refused")
