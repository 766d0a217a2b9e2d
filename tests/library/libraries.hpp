// The deliverables as callers see them: each library opened with dlopen and its functions
// bound by name. Tests iterate over built_libraries() so that every library added to the
// build is checked by every test here.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vesk_test {

// Instruction sets as the build numbers them (cmake/VeskLibrary.cmake).
enum class isa { baseline = 0, avx2 = 1, avx512 = 2, avx512vbmi2 = 3 };

struct library_info {
    std::string name;                  // e.g. "vesk_w64_portable"
    std::string path;                  // the built file
    int width;                         // 64 or 128
    std::string prefix;                // "vesk_" or "" (the AVX2 libraries)
    bool has_i2;                       // exports vesk_hash_i2
    isa entry_isa;                     // what the exported functions are built for
    isa highest_isa;                   // the widest instruction set the code may contain
    std::vector<std::string> exports;  // exactly the defined dynamic symbols
    std::size_t rate() const { return width == 64 ? 64 : 128; }
};

// Contexts are handled as opaque bytes; 528 bytes on a 16-byte boundary fit both widths.
struct alignas(16) ctx_storage {
    uint8_t bytes[528];
};

using morvane_fn = int (*)(int, const void*, uint64_t, uint8_t*);
using init_fn = void (*)(void*, uint64_t);
using absorb_fn = void (*)(void*, const void*, uint64_t);
using final_fn = void (*)(void*, uint8_t*);
using hash_fn = void (*)(const void*, uint64_t, uint8_t*);

struct library {
    const library_info* info = nullptr;
    morvane_fn morvane = nullptr;
    init_fn init = nullptr;
    absorb_fn absorb = nullptr;
    final_fn final = nullptr;
    hash_fn hash = nullptr;
    hash_fn hash_i2 = nullptr;  // null where the library has none

    std::size_t rate() const { return info->rate(); }
    std::size_t ctx_size() const { return info->width == 64 ? 264 : 528; }
    // Every whole-byte one-shot the library exports.
    std::vector<std::pair<const char*, hash_fn>> oneshots() const;
    std::vector<uint8_t> digest(const std::vector<uint8_t>& msg) const;
};

const std::vector<library_info>& built_libraries();

// The library opened and bound; fails the test if a symbol is missing.
const library& open_library(const library_info& info);

// The portable library of the given width, the reference the others are compared with.
const library& portable(int width);

// Skips the running test, visibly, when the processor lacks what the library needs.
bool processor_runs(const library_info& info);
#define VESK_REQUIRE_PROCESSOR(info)                                                 \
    do {                                                                              \
        if (!::vesk_test::processor_runs(info))                                       \
            GTEST_SKIP() << (info).name << " needs instructions this processor lacks"; \
    } while (0)

// Test names and failure messages show the library by name.
inline void PrintTo(const library_info& info, std::ostream* os) { *os << info.name; }

// For INSTANTIATE_TEST_SUITE_P over built_libraries().
std::string library_test_name(const testing::TestParamInfo<library_info>& p);

// Base of the tests that run once per library: opens it, or skips on a processor that
// cannot run it.
class LibraryTest : public testing::TestWithParam<library_info> {
protected:
    void SetUp() override {
        VESK_REQUIRE_PROCESSOR(GetParam());
        lib = &open_library(GetParam());
    }
    const library* lib = nullptr;
};

#define VESK_FOR_EACH_LIBRARY(suite)                                                     \
    INSTANTIATE_TEST_SUITE_P(Libraries, suite,                                           \
                             testing::ValuesIn(::vesk_test::built_libraries()),          \
                             ::vesk_test::library_test_name)

}  // namespace vesk_test
