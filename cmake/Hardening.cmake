# port_test_hardening: the hardening, sanitizer and static-link settings of
# what ships or runs in the program's process (the program, the stand-in and
# the recording fake), as one target that those link, and the sanitizer
# build's pattern probe, which shows how that build starts the program's
# locals. The tests' own code does not get them.
add_library(port_test_hardening INTERFACE)

if(WIN32)
  # The stand-in and the fake carry MinGW's C++ runtime and libgcc, so that
  # they need no DLL of MinGW's (the program links no runtime library at all:
  # runtime/). ASLR and DEP are already the defaults of Debian 12's binutils
  # (2.40); they are asked for here for older ones.
  target_link_options(port_test_hardening INTERFACE -static LINKER:--dynamicbase LINKER:--nxcompat)
  return()
endif()

# The host-asan preset: the sanitizers replace fortified functions, so that
# build checks memory and undefined behaviour instead.
option(PORT_TEST_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# -Wall (cmake/CompilerSettings.cmake) already has -Wformat.
target_compile_options(port_test_hardening INTERFACE -fstack-protector-strong -Werror=format-security)
# Branch-target marks, where the processor has them (x86).
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection PORT_TEST_HAVE_CF_PROTECTION)
if(PORT_TEST_HAVE_CF_PROTECTION)
  target_compile_options(port_test_hardening INTERFACE -fcf-protection)
endif()
if(PORT_TEST_SANITIZE)
  target_compile_options(port_test_hardening INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(port_test_hardening INTERFACE -fsanitize=address,undefined)
  # Local variables that the code leaves unset start as a non-zero pattern
  # (0xfe bytes) rather than as whatever the stack held, often 0: a value
  # the program forgets to set shows in the tests. (A target with
  # PORT_TEST_NO_PATTERN_START set is built without it: the pattern probe's
  # control.)
  target_compile_options(port_test_hardening INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:PORT_TEST_NO_PATTERN_START>>>:-ftrivial-auto-var-init=pattern>)
else()
  # Fortified functions need optimisation; a Debug build has none.
  target_compile_definitions(port_test_hardening INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

# Every symbol bound at start, so that the relocations can then be made
# read-only (full RELRO).
target_link_options(port_test_hardening INTERFACE LINKER:-z,now)
# Debian's toolchain already does the following by default; they are asked
# for here for toolchains that do not: position-independent executables,
# RELRO, a non-executable stack, RUNPATH rather than RPATH (so that
# LD_LIBRARY_PATH can name another library), and recording only the
# libraries actually used (so that the C++ runtime is not loaded by a
# program that calls none of it).
include(CheckPIESupported)
check_pie_supported()
set_property(TARGET port_test_hardening PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
target_link_options(port_test_hardening INTERFACE
  LINKER:-z,relro LINKER:-z,noexecstack LINKER:--enable-new-dtags LINKER:--as-needed)
