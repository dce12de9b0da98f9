if(HUSHFIND_SANITIZE)
  # Any report ends the process, so a test that trips one fails.
  set(HUSHFIND_SANITIZE_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${HUSHFIND_SANITIZE_FLAGS})
  add_link_options(${HUSHFIND_SANITIZE_FLAGS})
endif()
