#pragma once

#include <cstdio>

// The build a benchmark program was compiled in: its CMake build type (KV_BENCH_BUILD_TYPE, set
// by bench/CMakeLists.txt) and whether the compiler optimised it. Figures from a build that is
// not optimised say nothing of the code's speed: such a program prints why and reports nothing.

#ifndef KV_BENCH_BUILD_TYPE
#define KV_BENCH_BUILD_TYPE "unknown"
#endif

// Prints the build; false (after saying so) when the program was not optimised.
inline bool benchBuildIsOptimised()
{
#if defined(__OPTIMIZE__) && defined(NDEBUG)
    std::printf("build: %s (optimised)\n", KV_BENCH_BUILD_TYPE);
    return true;
#else
    std::printf("build: %s, not optimised: no figures (configure with -DCMAKE_BUILD_TYPE=Release)\n", KV_BENCH_BUILD_TYPE);
    return false;
#endif
}
