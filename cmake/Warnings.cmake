# Warnings as errors for the project's own targets.
function(kavio_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow=local
    -Wnon-virtual-dtor -Wcast-align -Wunused -Wformat=2 -Wimplicit-fallthrough)
  if(KAVIO_SANITIZE)
    # GCC 12's flow warnings give false positives on sanitizer-instrumented code.
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized
      -Wno-stringop-overflow -Wno-array-bounds)
  endif()
endfunction()
