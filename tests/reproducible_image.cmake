# Builds port-test.exe a second time, in an empty tree elsewhere, and checks
# that it has the same bytes as the image under test.
#   cmake -DSOURCE_DIR=<repository> -DTOOLCHAIN_FILE=<file> -DBUILD_TYPE=<type>
#         -DIMAGE=<port-test.exe under test> -DOUT_DIR=<scratch folder> -P reproducible_image.cmake
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${OUT_DIR} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
          -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DBUILD_TESTING=OFF
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the second build failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${OUT_DIR} --target port-test
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the second build failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${OUT_DIR}/app/port-test.exe
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "two builds of the same source differ: ${IMAGE} and ${OUT_DIR}/app/port-test.exe")
endif()
message(STATUS "${IMAGE}: the same bytes from a second build in ${OUT_DIR}")
