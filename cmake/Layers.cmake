# Warnings and sanitizers for our own targets, and the one-library-per-layer helper.

add_library(kv_options INTERFACE)
target_compile_options(kv_options INTERFACE -Wall -Wextra -Werror)
target_include_directories(kv_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
if(KV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(kv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
endif()

# kv_layer(<target> DIRS <folder>... [LIBS <lib>...])
# One static library made of every .cpp under the given folders.
function(kv_layer target)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC kv_options ${ARG_LIBS})
endfunction()

# kv_test(<binary> DIRS <folder>... LIBS <lib>...)
# One GoogleTest binary per layer, registered with CTest as a single test.
function(kv_test binary)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${binary} ${sources})
  target_link_libraries(${binary} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  add_test(NAME ${binary} COMMAND ${binary})
  set_tests_properties(${binary} PROPERTIES ENVIRONMENT
      "KV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
