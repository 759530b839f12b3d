# The language standard and warnings for everything built here, the
# end-to-end tests' own project included. The presets make the warnings
# errors (CMAKE_COMPILE_WARNING_AS_ERROR).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)
