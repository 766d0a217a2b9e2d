// The table of libraries that the build writes (cmake/VeskLibrary.cmake,
// vesk_write_library_table), one row per library in the build. The library tests, the
// fuzzers and the benchmark all read it, so a library added to the build joins each of
// them without a change there.
#pragma once

namespace vesk_test {

struct library_table_row {
    const char* name;     // e.g. "vesk_w64_portable"
    const char* path;     // the built file
    int width;            // 64 or 128
    const char* prefix;   // of the streaming functions: "vesk_" or ""
    int entry_isa;        // what the exported functions are built for: 0 any, 1 AVX2
    int highest_isa;      // the widest instruction set inside: 0, 1 or 2 (AVX-512)
    const char* exports;  // space-separated
};

inline constexpr library_table_row LIBRARY_TABLE[] = {
#include "vesk_library_table.inc"
};

}  // namespace vesk_test
