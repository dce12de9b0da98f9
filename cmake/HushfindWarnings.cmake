# Every target of the project builds clean with these (g++, clang and mingw).
# A switch over an enumeration that misses a case fails the build, so a new
# sample encoding cannot be left out of a pass.
function(hushfind_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror=switch)
endfunction()
