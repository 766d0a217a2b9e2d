// The vocabulary that the AVX2 kernels of both widths share: the memory image of one
// 256-bit register as a table row, the round-constant rows of each width, the all-ones
// register and moves of several registers at once between memory and registers.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "vesk_isa.hpp"
#include "vesk_tables.hpp"
#include "vesk_width.hpp"

namespace vesk {

// Four 64-bit elements, element 0 at the lowest address: one __m256i as it lies in memory.
struct alignas(32) avx2_row {
    uint64_t w[4];
};

// Round-constant rows: row r holds the constant of round r in the elements of lane 23 and
// zero elsewhere, so that one XOR into the last state register adds it.
//   W64:  24 rows (0, 0, 0, RC[r]), XORed into R5.
//   W128: 40 rows (0, 0, low half, high half), XORed into G11, whose upper lane is lane 23.
template <class W>
inline constexpr auto VESK_RC32 = [] {
    std::array<avx2_row, W::rounds> t{};
    for (std::size_t r = 0; r < t.size(); ++r) {
        if constexpr (std::is_same_v<W, W64>)
            t[r] = {{0, 0, 0, RC_W64[r]}};
        else
            t[r] = {{0, 0, RC_W128[r].lo, RC_W128[r].hi}};
    }
    return t;
}();
static_assert(sizeof VESK_RC32<W64> == 24 * 32 && sizeof VESK_RC32<W128> == 40 * 32);

}  // namespace vesk

#if VESK_ISA_LEVEL >= 1

VESK_NAMESPACE_BEGIN

VESK_ALWAYS_INLINE __m256i table_row_avx2(const avx2_row& row) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(row.w));
}

VESK_ALWAYS_INLINE __m256i load_row_avx2(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

VESK_ALWAYS_INLINE void store_row_avx2(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The all-ones register, the complement mask of the rounds. Made by an instruction the
// compiler cannot see into, so that it keeps the complements where the round places them
// instead of folding them into other operations.
VESK_ALWAYS_INLINE __m256i all_ones_avx2() {
    __m256i v;
    __asm__("vpcmpeqd %0, %0, %0" : "=x"(v));
    return v;
}

// Exchanges the two 64-bit elements within each 128-bit half: vpshufd 0x4e, the same
// operation as vpermq 0xb1 at a third of its latency and on more ports.
VESK_ALWAYS_INLINE __m256i swap_pairs_avx2(__m256i x) { return _mm256_shuffle_epi32(x, 0x4e); }

// N registers moved one by one, written out rather than as loops so that they stay
// 32-byte moves between memory and registers instead of becoming a block copy.
template <std::size_t N>
VESK_ALWAYS_INLINE void load_rows_avx2(const void* src, __m256i (&g)[N]) {
    const auto* p = static_cast<const __m256i*>(src);
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        ((g[J] = _mm256_loadu_si256(p + J)), ...);
    }(std::make_index_sequence<N>{});
}

template <std::size_t N>
VESK_ALWAYS_INLINE void store_rows_avx2(void* dst, const __m256i (&g)[N]) {
    auto* p = static_cast<__m256i*>(dst);
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        (_mm256_storeu_si256(p + J, g[J]), ...);
    }(std::make_index_sequence<N>{});
}

// g[First + j] ^= the j-th 32 bytes at src (unaligned), j = 0 .. Count - 1.
template <std::size_t First, std::size_t Count, std::size_t N>
VESK_ALWAYS_INLINE void xor_rows_avx2(__m256i (&g)[N], const void* src) {
    static_assert(First + Count <= N);
    const auto* p = static_cast<const __m256i*>(src);
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        ((g[First + J] = _mm256_xor_si256(g[First + J], _mm256_loadu_si256(p + J))), ...);
    }(std::make_index_sequence<Count>{});
}

VESK_NAMESPACE_END

#endif
