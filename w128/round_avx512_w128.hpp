// The W128 round on six 512-bit rows, expanded inline by the AVX-512 permutation
// (kernel_avx512_w128.cpp), the AVX-512 one-shot (fastpath_avx512_w128.cpp) and the
// block loop that vesksum streams on (engine/absorb_avx512_w128.cpp).
//
// Register layout (rows): the 384-byte state is six __m512i R0..R5, Rk being the 64 bytes
// at byte 64k, loaded and stored unaligned. Element 2c of Rk is the low and element 2c + 1
// the high half of lane 4k + c, so the 128-bit slot c of every row is column c: whole-row
// operations act on rows, slot moves move lanes between columns.
//
// A round, every output formed from the rows as they stand at its start:
//   terms   Tb = vpternlogq(Rb, R(b+2), R(b+1) & R(b+3)), row indices mod 6, truth table
//           0x69 (complemented three-way XOR) for b = 0, 1, 3, 4 and 0x96 for b = 2, 5.
//           Slot c of Tb is the term of column c at position b.
//   select  row k takes slot c from T[TERM_ASSIGNMENT[k][c]]: P = blend(Ta0, Ta1) under
//           0x0c, Q = blend(Ta2, Ta3) under 0xc0, S = P with elements 4..7 from Q (0xf0).
//   mix     Y = S with slots (2, 3, 0, 1) (vshufi64x2 0x4e), Z = S ^ Y with slots
//           (1, 0, 3, 2) (0xb1), X = Y ^ Z: slot c of X is the XOR of the other three.
//   rotate  Xs = X with the halves of every slot exchanged (vpermilpd 0x55);
//           A = (X << s) | (Xs >> (64 - s)), B = (Xs << (s - 64)) | (X >> (128 - s)),
//           element by element with the count vectors of row k; Rk = A with the elements
//           of the row's rotation mask taken from B. Out-of-range counts (negative ones
//           included) shift everything out, so the form that is not taken is zero there.
//   const   R5 ^= RC_AVX512[i], which reaches lane 23 only.
//
// The variants that the one-shot needs share this round: a first round on the initial
// state (R0..R4 zero), whose terms need no AND (template argument round_input); any
// constant row in place of RC_AVX512[i] (the one-shot merges a feed-forward into round
// 39); and a last round that forms only rows 0 and 1, the digest, row 1 up to its
// selected terms (rate_round_avx512_w128).
#pragma once

// GCC 12 reports the self-initialised placeholder operands of its AVX-512 intrinsics
// (_mm512_undefined_*) as uninitialised once they are inlined; they are not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <utility>

#include "tables_w128.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

static_assert(VESK_ISA_LEVEL >= 2, "the AVX-512 round is built for AVX-512 F, VL, BW and DQ");

namespace vesk {

// Opmasks over the eight elements of a row: column c owns bits 2c and 2c + 1.
inline constexpr __mmask8 COLUMN_1_W128 = 0x0c;
inline constexpr __mmask8 COLUMN_3_W128 = 0xc0;
inline constexpr __mmask8 COLUMNS_2_3_W128 = 0xf0;

// The order in which a round forms its rows. Row 5 goes first: its chain is the longest,
// the round constant being XORed in after its rotation. The order changes no value; it
// was among the fastest of those tried, by a few per cent.
inline constexpr int ROW_ORDER_W128[6] = {5, 0, 1, 2, 3, 4};

static_assert(RC_AVX512.size() == 40 && RC_AVX512[39].w[6] == 0xbaab008ca8a06fda &&
              RC_AVX512[39].w[7] == 0x53199479df2be64b && RC_AVX512[39].w[5] == 0);
static_assert(ROTATION_COUNTS_AVX512_W128[5][COUNT_S].w[7] == 127 &&
              ROTATION_COUNTS_AVX512_W128[5][COUNT_S_MINUS_64].w[6] == 63 &&
              ROTATION_COUNTS_AVX512_W128[3][COUNT_64_MINUS_S].w[0] == static_cast<uint64_t>(-12));

}  // namespace vesk

VESK_NAMESPACE_BEGIN
namespace w128 {

using rows_avx512_w128 = __m512i[6];

VESK_ALWAYS_INLINE __m512i table_row_avx512(const avx512_row& row) {
    return _mm512_load_si512(row.w);
}

VESK_ALWAYS_INLINE __m512i all_ones_avx512() { return _mm512_set1_epi64(-1); }

VESK_ALWAYS_INLINE void load_rows_avx512(const void* p, rows_avx512_w128& r) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (int k = 0; k < 6; ++k) r[k] = _mm512_loadu_si512(b + 64 * k);
}

VESK_ALWAYS_INLINE void store_rows_avx512(void* p, const rows_avx512_w128& r) {
    auto* b = static_cast<uint8_t*>(p);
    for (int k = 0; k < 6; ++k) _mm512_storeu_si512(b + 64 * k, r[k]);
}

// Where the terms of a round come from: the rows, or the initial state of a message
// (R0..R4 zero), for which T0 = T1 = T4 = all ones, T2 = 0, T3 = ~R5 and T5 = R5.
enum class round_input { rows, initial_state };

template <int B>
VESK_ALWAYS_INLINE __m512i term_avx512_w128(const rows_avx512_w128& r) {
    constexpr int table = term_is_complemented(B) ? 0x69 : 0x96;
    const __m512i a = _mm512_and_si512(r[(B + 1) % 6], r[(B + 3) % 6]);
    // The fresh AND goes first: vpternlogq overwrites its first operand, and the rows are
    // still needed by other terms. Both truth tables are symmetric in their inputs.
    return _mm512_ternarylogic_epi64(a, r[B], r[(B + 2) % 6], table);
}

template <int B>
VESK_ALWAYS_INLINE __m512i initial_term_avx512_w128(const rows_avx512_w128& r) {
    if constexpr (B == 2) return _mm512_setzero_si512();
    else if constexpr (B == 3) return _mm512_ternarylogic_epi64(r[5], r[5], r[5], 0x55);  // ~R5
    else if constexpr (B == 5) return r[5];
    else return all_ones_avx512();
}

template <round_input In, std::size_t... B>
VESK_ALWAYS_INLINE void terms_avx512_w128(const rows_avx512_w128& r, rows_avx512_w128& t,
                                          std::index_sequence<B...>) {
    if constexpr (In == round_input::rows)
        ((t[B] = term_avx512_w128<B>(r)), ...);
    else
        ((t[B] = initial_term_avx512_w128<B>(r)), ...);
}

// Row K's term of every column: slot c from T[TERM_ASSIGNMENT[K][c]].
template <int K>
VESK_ALWAYS_INLINE __m512i selected_terms_avx512_w128(const rows_avx512_w128& t) {
    constexpr const int* a = TERM_ASSIGNMENT[K];
    const __m512i p = _mm512_mask_blend_epi64(COLUMN_1_W128, t[a[0]], t[a[1]]);
    const __m512i q = _mm512_mask_blend_epi64(COLUMN_3_W128, t[a[2]], t[a[3]]);
    return _mm512_mask_blend_epi64(COLUMNS_2_3_W128, p, q);
}

// Slot c of the result is the XOR of the three other slots of s.
VESK_ALWAYS_INLINE __m512i column_mix_avx512_w128(__m512i s) {
    const __m512i y = _mm512_shuffle_i64x2(s, s, 0x4e);
    const __m512i sy = _mm512_xor_si512(s, y);
    const __m512i z = _mm512_shuffle_i64x2(sy, sy, 0xb1);
    return _mm512_xor_si512(y, z);
}

template <int K>
VESK_ALWAYS_INLINE __m512i rotated_row_avx512_w128(__m512i x) {
    const auto& n = ROTATION_COUNTS_AVX512_W128[K];
    const __m512i xs = _mm512_castpd_si512(_mm512_permute_pd(_mm512_castsi512_pd(x), 0x55));
    const __m512i a = _mm512_or_si512(_mm512_sllv_epi64(x, table_row_avx512(n[COUNT_S])),
                                      _mm512_srlv_epi64(xs, table_row_avx512(n[COUNT_64_MINUS_S])));
    const __m512i b =
        _mm512_or_si512(_mm512_sllv_epi64(xs, table_row_avx512(n[COUNT_S_MINUS_64])),
                        _mm512_srlv_epi64(x, table_row_avx512(n[COUNT_128_MINUS_S])));
    return _mm512_mask_blend_epi64(ROTATION_MASKS_W128[K], a, b);
}

template <int K>
VESK_ALWAYS_INLINE __m512i output_row_avx512_w128(const rows_avx512_w128& t) {
    return rotated_row_avx512_w128<K>(column_mix_avx512_w128(selected_terms_avx512_w128<K>(t)));
}

// What the last round of a final forms: row 0 of the digest whole, and row 1 up to its
// selected terms (finish_rate_row1_avx512_w128 completes it).
struct rate_rows_avx512_w128 {
    __m512i row0;
    __m512i row1_selected;
};

VESK_ALWAYS_INLINE __m512i finish_rate_row1_avx512_w128(__m512i row1_selected) {
    return rotated_row_avx512_w128<1>(column_mix_avx512_w128(row1_selected));
}

// One round on r with the constant row rc, XORed into R5 after its rotation.
template <round_input In, std::size_t... J>
VESK_ALWAYS_INLINE void vector_round_avx512_w128(rows_avx512_w128& r, __m512i rc,
                                                 std::index_sequence<J...>) {
    rows_avx512_w128 t;
    terms_avx512_w128<In>(r, t, std::make_index_sequence<6>{});
    ((r[ROW_ORDER_W128[J]] = output_row_avx512_w128<ROW_ORDER_W128[J]>(t)), ...);
    r[5] = _mm512_xor_si512(r[5], rc);
}

template <round_input In = round_input::rows>
VESK_ALWAYS_INLINE void vector_round_avx512_w128(rows_avx512_w128& r, __m512i rc) {
    vector_round_avx512_w128<In>(r, rc, std::make_index_sequence<6>{});
}

// The last round of a final permutation: the digest rows only, no constant (it reaches
// row 5 alone).
template <round_input In = round_input::rows>
VESK_ALWAYS_INLINE rate_rows_avx512_w128 rate_round_avx512_w128(const rows_avx512_w128& r) {
    rows_avx512_w128 t;
    terms_avx512_w128<In>(r, t, std::make_index_sequence<6>{});
    return {output_row_avx512_w128<0>(t), selected_terms_avx512_w128<1>(t)};
}

// Rounds First..Last-1 on r, round i with row i of RC_AVX512, straight-line.
template <int First, std::size_t... I>
VESK_ALWAYS_INLINE void rounds_avx512_w128(rows_avx512_w128& r, std::index_sequence<I...>) {
    (vector_round_avx512_w128(r, table_row_avx512(RC_AVX512[First + I])), ...);
}

template <int First, int Last>
VESK_ALWAYS_INLINE void rounds_avx512_w128(rows_avx512_w128& r) {
    static_assert(0 <= First && First <= Last && Last <= 40);
    rounds_avx512_w128<First>(r, std::make_index_sequence<Last - First>{});
}

// The permutation of r in place, starting from any rows (rows) or from the initial state
// of a message (initial_state, round 0 folded). round39 is the constant row of the last
// round: RC_AVX512[39], or that row merged with a feed-forward that follows.
template <round_input In>
VESK_ALWAYS_INLINE void permute_rows_avx512_w128(rows_avx512_w128& r, __m512i round39) {
    vector_round_avx512_w128<In>(r, table_row_avx512(RC_AVX512[0]));
    rounds_avx512_w128<1, 39>(r);
    vector_round_avx512_w128(r, round39);
}

template <round_input In>
VESK_ALWAYS_INLINE void permute_rows_avx512_w128(rows_avx512_w128& r) {
    permute_rows_avx512_w128<In>(r, table_row_avx512(RC_AVX512[39]));
}

// A block as the two rate rows it is XORed into: bytes 0..63 into R0, 64..127 into R1.
struct message_rows_avx512_w128 {
    __m512i lo;
    __m512i hi;
};

// A whole block, read where it lies once the permutation of its step is done.
struct whole_block_avx512_w128 {
    const uint8_t* p;
    VESK_ALWAYS_INLINE message_rows_avx512_w128 rows() const {
        return {_mm512_loadu_si512(p), _mm512_loadu_si512(p + 64)};
    }
};

template <class Block>
VESK_ALWAYS_INLINE void xor_block_rows_avx512_w128(rows_avx512_w128& r, const Block& block) {
    const message_rows_avx512_w128 m = block.rows();
    r[0] = _mm512_xor_si512(r[0], m.lo);
    r[1] = _mm512_xor_si512(r[1], m.hi);
}

// The block step on running rows: save the capacity rows, permute, XOR them back, then
// the block into the rate rows. Block is any type with rows(): a whole block in memory,
// or a tail built beforehand.
template <class Block>
VESK_ALWAYS_INLINE void block_step_rows_avx512_w128(rows_avx512_w128& r, const Block& block) {
    const __m512i c2 = r[2], c3 = r[3], c4 = r[4], c5 = r[5];
    permute_rows_avx512_w128<round_input::rows>(r);
    r[2] = _mm512_xor_si512(r[2], c2);
    r[3] = _mm512_xor_si512(r[3], c3);
    r[4] = _mm512_xor_si512(r[4], c4);
    r[5] = _mm512_xor_si512(r[5], c5);
    xor_block_rows_avx512_w128(r, block);
}

// The permutation of a final: rounds 0 to 38 on r, then the digest rows of round 39.
template <round_input In>
VESK_ALWAYS_INLINE rate_rows_avx512_w128 final_rows_avx512_w128(rows_avx512_w128& r) {
    vector_round_avx512_w128<In>(r, table_row_avx512(RC_AVX512[0]));
    rounds_avx512_w128<1, 39>(r);
    return rate_round_avx512_w128(r);
}

}  // namespace w128
VESK_NAMESPACE_END
