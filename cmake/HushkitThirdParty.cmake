# hushkit_third_party: the header-only CLI11 and nlohmann-json, from the
# system's include directory. A cross build cannot put that whole directory
# on its path (it would pull in glibc's headers), so just these two folders
# are copied into the build tree and added on their own.
find_path(HUSHKIT_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
find_path(HUSHKIT_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT HUSHKIT_CLI11_INCLUDE OR NOT HUSHKIT_JSON_INCLUDE)
  message(FATAL_ERROR "hushkit needs CLI11 and nlohmann-json (Debian: libcli11-dev nlohmann-json3-dev)")
endif()

add_library(hushkit_third_party INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(HUSHKIT_THIRD_PARTY_DIR ${PROJECT_BINARY_DIR}/third_party/include)
  file(COPY ${HUSHKIT_CLI11_INCLUDE}/CLI DESTINATION ${HUSHKIT_THIRD_PARTY_DIR})
  file(COPY ${HUSHKIT_JSON_INCLUDE}/nlohmann DESTINATION ${HUSHKIT_THIRD_PARTY_DIR})
  target_include_directories(hushkit_third_party SYSTEM INTERFACE ${HUSHKIT_THIRD_PARTY_DIR})
else()
  foreach(dir IN ITEMS ${HUSHKIT_CLI11_INCLUDE} ${HUSHKIT_JSON_INCLUDE})
    if(NOT dir STREQUAL "/usr/include")
      target_include_directories(hushkit_third_party SYSTEM INTERFACE ${dir})
    endif()
  endforeach()
endif()
