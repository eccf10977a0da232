# Warnings and sanitizers for our own targets, and the one-library-per-layer helper.

add_library(kv_options INTERFACE)
target_compile_options(kv_options INTERFACE -Wall -Wextra -Werror)
# GCC 12's flow analysis at -O2/-O3 reports impossible sizes and uninitialised variants inside
# the standard library's own string and variant code; in optimised builds these stay warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(kv_options INTERFACE -Wno-error=restrict -Wno-error=stringop-overflow
                                              -Wno-error=maybe-uninitialized -Wno-error=array-bounds)
endif()
target_include_directories(kv_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src ${KV_GENERATED_INCLUDE_DIR})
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

# Unity builds: the layers and test binaries are many files over the same standard, platform and
# GoogleTest headers; compiled in batches (one translation unit per batch) those headers are read
# and their templates instantiated once per batch instead of once per file. Names private to a
# file (anonymous namespaces, static functions, file constants) must therefore be unique within
# their target. -DKV_UNITY=OFF compiles file by file, which suits editing one file over and over.
option(KV_UNITY "Compile the layers and test binaries in batches of files" ON)
set(KV_UNITY_LAYER_BATCH 16 CACHE STRING "Files per batch in a layer library")
set(KV_UNITY_TEST_BATCH 8 CACHE STRING "Files per batch in a test binary")

# kv_unity(<target> <files-per-batch>)
function(kv_unity target batch)
  if(KV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # GCC takes every file after the first of a batch for a header, and then warns about classes
    # (test fixtures, say) built on types of the file's anonymous namespace, which in a real
    # header would differ between translation units.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The layers are shared libraries in the address-sanitized build. There every translation unit
# carries megabytes of check descriptors (the undefined-behaviour checks' source locations, each
# padded and registered as a global by the address checks); linked statically they were copied
# into each of the ninety test, benchmark and harness programs, some 20 GB for one build folder,
# more than a build machine's disk may have free. Shared, each layer is on disk once. The other
# builds keep static layers: the fuzzers and the optimised programs want one self-contained file.
if(KV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(kv_shared_default ON)
else()
  set(kv_shared_default OFF)
endif()
option(KV_SHARED_LAYERS "Build the layers as shared libraries" ${kv_shared_default})

# kv_layer(<target> DIRS <folder>... [EXCLUDE <folder>...] [LIBS <lib>...])
# One library made of every .cpp under the given folders.
function(kv_layer target)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  kv_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(NOT sources)
    return()
  endif()
  if(KV_SHARED_LAYERS)
    add_library(${target} SHARED ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_link_libraries(${target} PUBLIC kv_options ${ARG_LIBS})
  kv_unity(${target} ${KV_UNITY_LAYER_BATCH})
endfunction()

# kv_test(<binary> DIRS <folder>... LIBS <lib>... [SHARDS <n>])
# One GoogleTest binary per layer, registered with CTest as a single test, or, with SHARDS, as n
# tests <binary>:1 .. <binary>:n that each run every n-th test of the binary (GoogleTest's
# sharding), so that ctest -j runs a long binary on several cores at once.
function(kv_test binary)
  cmake_parse_arguments(ARG "" "SHARDS" "DIRS;EXCLUDE;LIBS" ${ARGN})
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
  target_link_libraries(${binary} PRIVATE ${ARG_LIBS} GTest::gtest)
  # GoogleTest's headers dominate the cost of compiling a test file.
  target_precompile_headers(${binary} PRIVATE <gtest/gtest.h> <memory> <string> <vector> <functional>)
  kv_unity(${binary} ${KV_UNITY_TEST_BATCH})
  set(environment "KV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${binary} COMMAND ${binary})
    set_tests_properties(${binary} PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${binary}:${number} COMMAND ${binary})
    # The shards of a long binary start before the short binaries (ctest runs the costliest
    # first when it has no timings of an earlier run).
    set_tests_properties(${binary}:${number} PROPERTIES COST 1000 ENVIRONMENT
        "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
