# Warnings as errors for the project's own targets.
function(kavio_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow=local
    -Wnon-virtual-dtor -Wcast-align -Wunused -Wformat=2 -Wimplicit-fallthrough)
endfunction()
