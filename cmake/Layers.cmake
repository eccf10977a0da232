# Warnings and sanitizers for our own targets, and the one-library-per-layer helper.

add_library(kv_options INTERFACE)
target_compile_options(kv_options INTERFACE -Wall -Wextra -Werror)
# GCC 12's flow analysis at -O2/-O3 reports impossible sizes and uninitialised variants inside
# the standard library's own string and variant code; in optimised builds these stay warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(kv_options INTERFACE -Wno-error=restrict -Wno-error=stringop-overflow
                                              -Wno-error=maybe-uninitialized -Wno-error=array-bounds)
endif()
target_include_directories(kv_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
if(KV_FUZZ)
  # libFuzzer's coverage on our code, with the address and undefined-behaviour checks; the
  # harnesses link the fuzzer's own main (fuzz/CMakeLists.txt).
  target_compile_options(kv_options INTERFACE -O1 -fsanitize=fuzzer-no-link,address,undefined
                                              -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
elseif(KV_TSAN)
  # -O1 keeps the instrumented tests quick; the reports still name lines. GCC's flow analysis
  # then reports the same false warnings in the standard library as in the optimised builds.
  target_compile_options(kv_options INTERFACE -O1 -fsanitize=thread -fno-omit-frame-pointer
                                              -Wno-error=restrict -Wno-error=stringop-overflow
                                              -Wno-error=maybe-uninitialized -Wno-error=array-bounds)
  target_link_options(kv_options INTERFACE -fsanitize=thread)
elseif(KV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(kv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
endif()

# kv_sources(<out-var> DIRS <folder>... [EXCLUDE <folder>...])
# Every .cpp under the given folders, less those under the excluded ones.
function(kv_sources out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# kv_layer(<target> DIRS <folder>... [EXCLUDE <folder>...] [LIBS <lib>...])
# One static library made of every .cpp under the given folders.
function(kv_layer target)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  kv_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC kv_options ${ARG_LIBS})
endfunction()

# kv_test(<binary> DIRS <folder>... LIBS <lib>...)
# One GoogleTest binary per layer, registered with CTest as a single test.
function(kv_test binary)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  kv_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(NOT sources)
    return()
  endif()
  foreach(lib IN LISTS ARG_LIBS)
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  add_executable(${binary} ${sources})
  target_link_libraries(${binary} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  # GoogleTest's headers dominate the cost of compiling a test file.
  target_precompile_headers(${binary} PRIVATE <gtest/gtest.h> <memory> <string> <vector> <functional>)
  add_test(NAME ${binary} COMMAND ${binary})
  set_tests_properties(${binary} PROPERTIES ENVIRONMENT
      "KV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
