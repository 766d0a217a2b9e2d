// The constant rows of vesk_w128's AVX-512 kernels, derived at build time from the scalar
// tables (SIGMA, RC_W128) and checked here.
//
// Row layout: a 512-bit register holds one row of the state as it lies in memory, eight
// 64-bit elements, element 2c the low and 2c + 1 the high half of lane 4r + c. A 128-bit
// slot c (elements 2c, 2c + 1) is therefore the lane of column c.
//
//   RC_AVX512                 40 rows (0, 0, 0, 0, 0, 0, lo_i, hi_i): XORed into R5 after
//                             the rotation of round i, it reaches lane 23 only.
//   ROTATION_COUNTS_AVX512_W128[r][f]
//                             the count vectors of row r, f = S, 64 - S, S - 64, 128 - S,
//                             each lane's value in both of its elements (negative counts
//                             in two's complement: a variable shift by them gives 0).
//   ROTATION_MASKS_W128[r]    opmask of the elements of row r whose lanes rotate by 64 or
//                             more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vesk_tables.hpp"

namespace vesk {

// Eight 64-bit elements, element 0 at the lowest address: one __m512i as it lies in memory.
struct alignas(64) avx512_row {
    uint64_t w[8];
};

inline constexpr std::array<avx512_row, 40> RC_AVX512 = [] {
    std::array<avx512_row, 40> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = {{0, 0, 0, 0, 0, 0, RC_W128[i].lo, RC_W128[i].hi}};
    return t;
}();
static_assert(sizeof RC_AVX512 == 2560);

// Which count vector of a row: shifted left by S or S - 64, right by 64 - S or 128 - S.
enum rotation_count { COUNT_S = 0, COUNT_64_MINUS_S = 1, COUNT_S_MINUS_64 = 2, COUNT_128_MINUS_S = 3 };

inline constexpr std::array<std::array<avx512_row, 4>, 6> ROTATION_COUNTS_AVX512_W128 = [] {
    std::array<std::array<avx512_row, 4>, 6> t{};
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            const int64_t s = SIGMA[4 * r + c];
            const int64_t v[4] = {s, 64 - s, s - 64, 128 - s};
            for (std::size_t f = 0; f < 4; ++f)
                t[r][f].w[2 * c] = t[r][f].w[2 * c + 1] = static_cast<uint64_t>(v[f]);
        }
    return t;
}();

inline constexpr std::array<uint8_t, 6> ROTATION_MASKS_W128 = [] {
    std::array<uint8_t, 6> t{};
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            if (SIGMA[4 * r + c] >= 64) t[r] = static_cast<uint8_t>(t[r] | (3u << (2 * c)));
    return t;
}();

static_assert(ROTATION_MASKS_W128[0] == 0xc0 && ROTATION_MASKS_W128[1] == 0x30 &&
              ROTATION_MASKS_W128[2] == 0x30 && ROTATION_MASKS_W128[3] == 0xcf &&
              ROTATION_MASKS_W128[4] == 0x30 && ROTATION_MASKS_W128[5] == 0xcf);
static_assert(ROTATION_COUNTS_AVX512_W128[0][COUNT_64_MINUS_S].w[6] == static_cast<uint64_t>(-54) &&
              ROTATION_COUNTS_AVX512_W128[0][COUNT_128_MINUS_S].w[0] == 127);
static_assert(RC_AVX512[0].w[6] == 0xbf7158809cf4f3c7 && RC_AVX512[0].w[7] == 0xb7e151628aed2a6a);

}  // namespace vesk
