# Every target of the project builds clean with these (g++, clang and mingw).
function(hushfind_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
endfunction()
