#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the run on a property that does not hold, so that libFuzzer keeps the
// input that broke it.
inline void check(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}
