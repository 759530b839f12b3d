# The hardening a distribution applies to its packages, for the Linux build.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# The host-asan preset: the sanitizers replace fortified functions, so that
# build checks memory and undefined behaviour instead.
option(PORT_TEST_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(PORT_TEST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  # Fortified functions need optimisation; a Debug build has none.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
check_cxx_compiler_flag(-fcf-protection HAVE_CF_PROTECTION)
if(HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()

# Full RELRO and eager binding; only libraries actually used are recorded as
# needed, so the C++ runtime is not loaded by a program that calls none of it.
add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack LINKER:--as-needed)
# RUNPATH rather than RPATH, so that LD_LIBRARY_PATH can name another library.
add_link_options(LINKER:--enable-new-dtags)
