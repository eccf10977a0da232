#pragma once

#include <unistd.h>

#include <cstdio>

namespace ns {

// The process's resident memory in bytes (from /proc/self/statm); 0 when it cannot be read.
// Any thread.
inline long residentMemoryBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace ns
