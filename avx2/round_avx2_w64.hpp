// W64 round and permutation on AVX2 registers, expanded inline by the kernels built for
// AVX2 that use them: the absorber and permutation of vesk_w64_avx2 (kernel_w64.cpp) and
// the AVX2 kernels of vesk_w64.
//
// Register layout (six rows): the 192-byte state is six __m256i R0..R5, Rk being the 32
// bytes at byte 32k of the state, so element c of Rk is lane 4k + c and element c of every
// row belongs to column c. Loads and stores are plain unaligned 32-byte moves.
//
// A round works on whole rows:
//   terms   Tp = (R(p+1) & R(p+3)) ^ R(p) ^ R(p+2), row indices mod 6; T0, T1, T3, T4
//           are then complemented by XOR with the all-ones register.
//   select  row k takes element c from T[TERM_ASSIGNMENT[k][c]], by three vpblendd: a
//           pair blend for elements 0 and 1, one for elements 2 and 3, and 0xf0 to join
//           them. vesk_w64_avx2 uses 0x0c and 0xc0 for the pair blends, vesk_w64 0xcc
//           for both; the elements that the join keeps are the same either way.
//   mix     U = S with its 128-bit halves exchanged (vpermq 0x4e), M = swap-pairs(S ^ U)
//           ^ U (the pair exchange by vpshufd 0x4e): element c of M is the XOR of the
//           three other elements of S.
//   rotate  Rk = (M << L_k) | (M >> (64 - L_k)) element by element (vpsllvq, vpsrlvq).
//   const   R5 ^= VESK_RC32<W64>[r], a row (0, 0, 0, RC[r]) that reaches lane 23 only.
//
// Tables: VESK_RC32<W64> (avx2_vector.hpp), one 32-byte row per round;
// ROTL_COUNTS_AVX2_W64[k] the left-rotation amounts of row k's lanes and
// ROTR_COUNTS_AVX2_W64[k] 64 minus them.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "avx2_vector.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

namespace vesk {

inline constexpr std::array<avx2_row, 6> ROTL_COUNTS_AVX2_W64 = [] {
    std::array<avx2_row, 6> t{};
    for (std::size_t i = 0; i < 24; ++i) t[i / 4].w[i % 4] = static_cast<uint64_t>(SIGMA_W64[i]);
    return t;
}();

inline constexpr std::array<avx2_row, 6> ROTR_COUNTS_AVX2_W64 = [] {
    std::array<avx2_row, 6> t{};
    for (std::size_t i = 0; i < 24; ++i)
        t[i / 4].w[i % 4] = static_cast<uint64_t>(64 - SIGMA_W64[i]);
    return t;
}();

static_assert([] {
    for (int s : SIGMA_W64)
        if (s < 1 || s > 63) return false;
    return true;
}(), "variable shifts by 0 or 64 would not rotate");

// The immediates of the two pair blends of the term selection.
struct pair_blends {
    int low;   // takes element 1 from the second term
    int high;  // takes element 3 from the second term
};
inline constexpr pair_blends PAIR_BLENDS_AVX2_W64 = {0x0c, 0xc0};
inline constexpr pair_blends PAIR_BLENDS_I2_W64 = {0xcc, 0xcc};

}  // namespace vesk

VESK_NAMESPACE_BEGIN

static_assert(VESK_ISA_LEVEL >= 1, "the AVX2 round is built for AVX2");

using rows_avx2_w64 = __m256i[6];

template <int P>
VESK_ALWAYS_INLINE __m256i term_avx2_w64(const rows_avx2_w64& r, __m256i ones) {
    const __m256i a = _mm256_and_si256(r[(P + 1) % 6], r[(P + 3) % 6]);
    const __m256i b = _mm256_xor_si256(r[P], r[(P + 2) % 6]);
    const __m256i t = _mm256_xor_si256(a, b);
    if constexpr (term_is_complemented(P))
        return _mm256_xor_si256(t, ones);
    else
        return t;
}

// Row K before rotation: the selected term of every column, each element replaced by
// the XOR of the other three.
template <int K, pair_blends B>
VESK_ALWAYS_INLINE __m256i mixed_row_avx2_w64(const rows_avx2_w64& t) {
    constexpr const int* a = TERM_ASSIGNMENT[K];
    // Named constants, not B's members: without optimisation GCC's blend is a macro over
    // its builtin, which takes a constant expression but does not fold a member of a
    // template parameter into one.
    constexpr int low = B.low, high = B.high;
    const __m256i p = _mm256_blend_epi32(t[a[0]], t[a[1]], low);
    const __m256i q = _mm256_blend_epi32(t[a[2]], t[a[3]], high);
    const __m256i s = _mm256_blend_epi32(p, q, 0xf0);
    const __m256i u = _mm256_permute4x64_epi64(s, 0x4e);
    const __m256i v = swap_pairs_avx2(_mm256_xor_si256(s, u));
    return _mm256_xor_si256(v, u);
}

template <int K, pair_blends B>
VESK_ALWAYS_INLINE __m256i rotated_row_avx2_w64(const rows_avx2_w64& t) {
    const __m256i m = mixed_row_avx2_w64<K, B>(t);
    return _mm256_or_si256(_mm256_sllv_epi64(m, table_row_avx2(ROTL_COUNTS_AVX2_W64[K])),
                           _mm256_srlv_epi64(m, table_row_avx2(ROTR_COUNTS_AVX2_W64[K])));
}

// The rounds form one dependency chain with little slack, so the order of the
// independent rows matters a little: R5 goes first because it carries one operation more
// (the constant) and four of the next round's six terms wait for it. Issued first, its
// shuffles and shifts win the contended ports. This measured a few percent faster than
// producing the rows in index order.
template <pair_blends B>
VESK_ALWAYS_INLINE void vector_round_avx2_w64(rows_avx2_w64& r, __m256i ones, const avx2_row& rc) {
    rows_avx2_w64 t;
    t[0] = term_avx2_w64<0>(r, ones);
    t[1] = term_avx2_w64<1>(r, ones);
    t[2] = term_avx2_w64<2>(r, ones);
    t[3] = term_avx2_w64<3>(r, ones);
    t[4] = term_avx2_w64<4>(r, ones);
    t[5] = term_avx2_w64<5>(r, ones);
    r[5] = _mm256_xor_si256(rotated_row_avx2_w64<5, B>(t), table_row_avx2(rc));
    r[0] = rotated_row_avx2_w64<0, B>(t);
    r[1] = rotated_row_avx2_w64<1, B>(t);
    r[2] = rotated_row_avx2_w64<2, B>(t);
    r[3] = rotated_row_avx2_w64<3, B>(t);
    r[4] = rotated_row_avx2_w64<4, B>(t);
}

// The 24 rounds on the rows: a pointer walks the round-constant rows, one per round, and
// the loop is not unrolled, so that every copy of the permutation stays small.
template <pair_blends B = PAIR_BLENDS_AVX2_W64>
VESK_ALWAYS_INLINE void permute_rows_avx2_w64(rows_avx2_w64& r, __m256i ones) {
    const avx2_row* rc = VESK_RC32<W64>.data();
    const avx2_row* const end = rc + VESK_RC32<W64>.size();
#pragma GCC unroll 1
    do {
        vector_round_avx2_w64<B>(r, ones, *rc);
        ++rc;
    } while (rc != end);
}

// The block step on the rows with the 64-byte block at data, read in place after the
// permutation: capacity saved, 24 rounds, capacity fed forward, block XORed into the rate.
template <pair_blends B = PAIR_BLENDS_AVX2_W64>
VESK_ALWAYS_INLINE void block_step_rows_avx2_w64(rows_avx2_w64& r, __m256i ones,
                                                 const uint8_t* block) {
    const __m256i c2 = r[2], c3 = r[3], c4 = r[4], c5 = r[5];
    permute_rows_avx2_w64<B>(r, ones);
    r[0] = _mm256_xor_si256(r[0], load_row_avx2(block));
    r[1] = _mm256_xor_si256(r[1], load_row_avx2(block + 32));
    r[2] = _mm256_xor_si256(r[2], c2);
    r[3] = _mm256_xor_si256(r[3], c3);
    r[4] = _mm256_xor_si256(r[4], c4);
    r[5] = _mm256_xor_si256(r[5], c5);
}

VESK_NAMESPACE_END
