# The hardening flags of Debian's own packages (dpkg-buildflags with
# hardening=+all): fortified libc calls, the strong stack protector, stack
# clash and control-flow protection, a position-independent executable, and
# read-only relocations bound at load time.
#
# _FORTIFY_SOURCE needs optimisation (glibc warns without it, and warnings are
# errors here) and gets in the way of AddressSanitizer's own checks, so Debug
# and sanitizer builds leave it out; the other flags apply to every build.
option(KAVIO_HARDENING "Build with Debian's hardening flags" ON)
if(KAVIO_HARDENING)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "KAVIO_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      add_compile_options(${flag})
    endif()
  endforeach()
  if(NOT KAVIO_SANITIZE)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
