// The W64 round on the six-row layout with AVX-512 VL operations, expanded inline by the
// AVX-512 kernels of vesk_w64 (kernel_avx512_w64.cpp): the permutation, the multi-block
// absorber, the short path and the one-shot fast path.
//
// Register layout (six rows): the 192-byte state is six __m256i R0..R5, Rk being the 32
// bytes at byte 32k of the state, so element c of Rk is lane 4k + c and element c of every
// row belongs to column c. No 512-bit register is used: what AVX-512 adds here is the
// three-input logic operation, the rotation of each element by its own count and the 32
// register names, which hold the rows, the terms, the rotation counts and a saved capacity
// at once.
//
// A round works on whole rows:
//   terms   Tp = vpternlogq(R(p+1) & R(p+3), R(p), R(p+2)), row indices mod 6, with truth
//           table 0x69 (complement of the three-way XOR) for p = 0, 1, 3, 4 and 0x96 (the
//           XOR) for p = 2, 5. Both tables are symmetric in their inputs.
//   select  row k takes element c from T[TERM_ASSIGNMENT[k][c]]: P = blend(Ta0, Ta1, 0xcc),
//           Q = blend(Ta2, Ta3, 0xcc), S = blend(P, Q, 0xf0) (vpblendd).
//   mix     Y = S with its 128-bit halves exchanged (vpermq 0x4e); M = swap-pairs(Y ^ S)
//           ^ Y, the pair exchange done by vpshufd 0x4e: element c of M is the XOR of the
//           three other elements of S.
//   rotate  Rk = vprolvq(M, L_k), L_k = ROTATION_COUNTS_W64[k].
//   const   R5 ^= RC_AVX512_W64[r], a row (0, 0, 0, RC[r]) that reaches lane 23 only.
//
// The variants the kernels need are template arguments of one round: a last round of a
// block step that leaves the round constant to the feed-forward XOR, and a last round of a
// final permutation that forms rows 0 and 1 only, the digest. Round 0 on the initial state
// of a message is worked out at build time (INITIAL_ROUND_W64). Every permutation is
// straight-line code: the round index is a template argument, so each round addresses its
// constant row directly and there is no counter.
//
// Timing on the development machine (Zen 5, two-cycle latency for every vector operation
// here but vpermq, which takes four): a round's longest chain, from R5 through an AND, a
// term, two blends, the mix, the rotation and the constant back to R5, is 22 cycles, while
// its 61 operations fit the four vector pipes in about 15.5. The rounds are therefore
// bound by that chain, not by the operation count; they run at 26 to 28 cycles, the
// difference going to the waves of six shuffles or rotations that each step of the six
// rows sends to the two pipes that take them.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "avx2_vector.hpp"
#include "tables_w64.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

static_assert(VESK_ISA_LEVEL >= 2, "the AVX-512 round is built for AVX-512 F, VL, BW and DQ");

namespace vesk {

static_assert(RC_AVX512_W64.size() == 24 && RC_AVX512_W64[0].w[3] == 0xb7e151628aed2a6a &&
              RC_AVX512_W64[23].w[3] == 0x45cbfa73a6160ffe && RC_AVX512_W64[23].w[0] == 0);
static_assert(ROTATION_COUNTS_W64[0].w[0] == 2 && ROTATION_COUNTS_W64[5].w[3] == 34);

// Round 0 on the initial state (R0..R4 zero, R5 = (0, 0, 0, length word)), worked out at
// build time. Every AND of its terms is zero, so each term is all ones (T0, T1, T3, T4, the
// complemented ones) or zero (T2, T5), except in element 3, where T3 = NOT length word and
// T5 = length word. A row before its rotation, M = the XOR of the other three selected
// elements, is therefore FIXED ^ (w & LENGTH_MASK) element by element, w being the length
// word in every element, with FIXED and LENGTH_MASK elements all ones or zero, which no
// rotation changes:
//   rows 0 and 1 take their element 3 from T5 and T3 and so carry the length word in
//   elements 0..2: Rk = rotate(FIXED[k] ^ (w & LENGTH_MASK[k]), L_k);
//   rows 2..5 do not depend on it: Rk = FIXED[k], and FIXED[5] holds round 0's constant.
struct initial_round_w64 {
    avx2_row fixed[6];
    avx2_row length_mask[2];
};

// Whether row k of round 0 takes its element 3 from T3 or T5, the terms that hold the
// length word.
consteval bool initial_row_carries_length(int k) {
    return TERM_ASSIGNMENT[k][3] == 3 || TERM_ASSIGNMENT[k][3] == 5;
}
static_assert(initial_row_carries_length(0) && initial_row_carries_length(1) &&
              !initial_row_carries_length(2) && !initial_row_carries_length(3) &&
              !initial_row_carries_length(4) && !initial_row_carries_length(5));

inline constexpr initial_round_w64 INITIAL_ROUND_W64 = []() consteval {
    initial_round_w64 t{};
    for (int k = 0; k < 6; ++k)
        for (int c = 0; c < 4; ++c) {
            uint64_t m = 0;
            for (int other = 0; other < 4; ++other)
                if (other != c && term_is_complemented(TERM_ASSIGNMENT[k][other])) m = ~m;
            t.fixed[k].w[c] = m;
            if (k < 2) t.length_mask[k].w[c] = c != 3 ? ~uint64_t{0} : 0;
        }
    t.fixed[5].w[3] ^= RC_AVX512_W64[0].w[3];
    return t;
}();
// Row 0 before rotation is (NOT w, w, NOT w, 0), row 1 (w, NOT w, w, all ones).
static_assert(INITIAL_ROUND_W64.fixed[0].w[0] == ~uint64_t{0} && INITIAL_ROUND_W64.fixed[0].w[1] == 0 &&
              INITIAL_ROUND_W64.fixed[0].w[3] == 0 && INITIAL_ROUND_W64.fixed[1].w[0] == 0 &&
              INITIAL_ROUND_W64.fixed[1].w[3] == ~uint64_t{0} &&
              INITIAL_ROUND_W64.fixed[2].w[2] == ~uint64_t{0} &&
              INITIAL_ROUND_W64.fixed[5].w[3] == ~RC_W64[0]);

}  // namespace vesk

VESK_NAMESPACE_BEGIN
namespace w64 {

using rows_avx512_w64 = __m256i[6];

// The constant rows are operands in memory. A round takes the six rotation-count rows and
// its round-constant row straight from their tables as the memory operands of its six
// rotations and of the XOR into R5. Each of these is written as an instruction of its own,
// so that the compiler can neither hoist a row out of a loop nor keep it in a register for
// a later copy of the rounds. Held in registers, the twelve-odd rows would crowd out the
// terms: vpblendd has no EVEX form and reads and writes ymm0-15 only, so the compiler
// then shuttles terms between ymm16-31 and ymm0-15, about a thousand moves per kernel,
// which swell the straight-line code past what the core keeps decoded. Measured with the
// tables in registers (the rotation counts and every round-constant row that fits, the
// rest copied to the stack): 30.1 cycles per round in the absorber and 27.6 in the fast
// path at 16 KiB, against 26.7 and 26.3 with the operands in memory; the loads cost
// nothing that shows, the load ports being idle.

// M rotated left element by element by the counts of row K.
template <int K>
VESK_ALWAYS_INLINE __m256i rotate_row_avx512_w64(__m256i m) {
    __asm__("vprolvq %1, %0, %0" : "+v"(m) : "m"(ROTATION_COUNTS_W64[K]));
    return m;
}

// x ^ round-constant row R.
template <int R>
VESK_ALWAYS_INLINE __m256i add_rc_row_avx512_w64(__m256i x) {
    __asm__("vpxorq %1, %0, %0" : "+v"(x) : "m"(RC_AVX512_W64[R]));
    return x;
}

// x ^ y ^ round-constant row R, one three-input XOR.
template <int R>
VESK_ALWAYS_INLINE __m256i add3_rc_row_avx512_w64(__m256i x, __m256i y) {
    __asm__("vpternlogq $0x96, %2, %1, %0" : "+v"(x) : "v"(y), "m"(RC_AVX512_W64[R]));
    return x;
}

// --- the round -----------------------------------------------------------------------------

template <int P>
VESK_ALWAYS_INLINE __m256i term_avx512_w64(const rows_avx512_w64& r) {
    constexpr int table = term_is_complemented(P) ? 0x69 : 0x96;
    const __m256i a = _mm256_and_si256(r[(P + 1) % 6], r[(P + 3) % 6]);
    // The fresh AND goes first: vpternlogq overwrites its first operand, and the rows are
    // still needed by other terms.
    return _mm256_ternarylogic_epi64(a, r[P], r[(P + 2) % 6], table);
}

// Row K before rotation: the selected term of every column, each element replaced by the
// XOR of the other three.
template <int K>
VESK_ALWAYS_INLINE __m256i mixed_row_avx512_w64(const rows_avx512_w64& t) {
    constexpr const int* a = TERM_ASSIGNMENT[K];
    const __m256i p = _mm256_blend_epi32(t[a[0]], t[a[1]], 0xcc);
    const __m256i q = _mm256_blend_epi32(t[a[2]], t[a[3]], 0xcc);
    const __m256i s = _mm256_blend_epi32(p, q, 0xf0);
    const __m256i y = _mm256_permute4x64_epi64(s, 0x4e);
    const __m256i z = swap_pairs_avx2(_mm256_xor_si256(y, s));
    return _mm256_xor_si256(z, y);
}

template <int K>
VESK_ALWAYS_INLINE __m256i rotated_row_avx512_w64(const rows_avx512_w64& t) {
    return rotate_row_avx512_w64<K>(mixed_row_avx512_w64<K>(t));
}

// How a round ends.
enum class round_end {
    constant,     // R5 ^= the round-constant row: the ordinary round
    no_constant,  // the constant is left to the caller, which XORs it in with other rows
    digest_rows,  // only R0 and R1 are formed; R2..R5 are left stale
};

// Round R on the rows. The terms come first, all from the old rows. Of the new rows R5
// goes first: it carries one operation more than the others (the constant), and every row
// of the next round waits for it through an AND, so its chain is the longest of the round;
// issued first, its shuffles and its rotation win the two shuffle pipes. This measured
// about a cycle per round faster than forming the rows in index order.
template <int R, round_end End = round_end::constant>
VESK_ALWAYS_INLINE void vector_round_avx512_w64(rows_avx512_w64& r) {
    rows_avx512_w64 t;
    t[0] = term_avx512_w64<0>(r);
    t[1] = term_avx512_w64<1>(r);
    t[2] = term_avx512_w64<2>(r);
    t[3] = term_avx512_w64<3>(r);
    t[4] = term_avx512_w64<4>(r);
    t[5] = term_avx512_w64<5>(r);
    if constexpr (End == round_end::digest_rows) {
        r[0] = rotated_row_avx512_w64<0>(t);
        r[1] = rotated_row_avx512_w64<1>(t);
    } else {
        if constexpr (End == round_end::constant)
            r[5] = add_rc_row_avx512_w64<R>(rotated_row_avx512_w64<5>(t));
        else
            r[5] = rotated_row_avx512_w64<5>(t);
        r[0] = rotated_row_avx512_w64<0>(t);
        r[1] = rotated_row_avx512_w64<1>(t);
        r[2] = rotated_row_avx512_w64<2>(t);
        r[3] = rotated_row_avx512_w64<3>(t);
        r[4] = rotated_row_avx512_w64<4>(t);
    }
}

// Round 0 on the initial state with the given length word (INITIAL_ROUND_W64): one
// three-input operation and one rotation for each of rows 0 and 1, constants for rows 2..5.
VESK_ALWAYS_INLINE void initial_round_avx512_w64(rows_avx512_w64& r, uint64_t length_word) {
    const __m256i w = _mm256_set1_epi64x(static_cast<long long>(length_word));
    // (w & LENGTH_MASK) ^ FIXED, rotated
    r[0] = rotate_row_avx512_w64<0>(_mm256_ternarylogic_epi64(
        w, table_row_avx2(INITIAL_ROUND_W64.length_mask[0]), table_row_avx2(INITIAL_ROUND_W64.fixed[0]),
        0x6a));
    r[1] = rotate_row_avx512_w64<1>(_mm256_ternarylogic_epi64(
        w, table_row_avx2(INITIAL_ROUND_W64.length_mask[1]), table_row_avx2(INITIAL_ROUND_W64.fixed[1]),
        0x6a));
    for (int k = 2; k < 6; ++k) r[k] = table_row_avx2(INITIAL_ROUND_W64.fixed[k]);
}

template <int First, int... I>
VESK_ALWAYS_INLINE void round_sequence_avx512_w64(rows_avx512_w64& r,
                                                  std::integer_sequence<int, I...>) {
    (vector_round_avx512_w64<First + I>(r), ...);
}

// Rounds First..Last - 1, as straight-line code.
template <int First, int Last>
VESK_ALWAYS_INLINE void rounds_avx512_w64(rows_avx512_w64& r) {
    round_sequence_avx512_w64<First>(r, std::make_integer_sequence<int, Last - First>{});
}

// --- permutations and block steps on the rows ------------------------------------------------

VESK_ALWAYS_INLINE void permute_rows_avx512_w64(rows_avx512_w64& r) { rounds_avx512_w64<0, 24>(r); }

// The permutation before the digest: the 24 rounds, the last one forming R0 and R1 only.
VESK_ALWAYS_INLINE void final_permutation_avx512_w64(rows_avx512_w64& r) {
    rounds_avx512_w64<0, 23>(r);
    vector_round_avx512_w64<23, round_end::digest_rows>(r);
}

// The same from the initial state with the given length word: the empty message.
VESK_ALWAYS_INLINE void initial_final_permutation_avx512_w64(rows_avx512_w64& r,
                                                             uint64_t length_word) {
    initial_round_avx512_w64(r, length_word);
    rounds_avx512_w64<1, 23>(r);
    vector_round_avx512_w64<23, round_end::digest_rows>(r);
}

// The block step on the rows (capacity saved, 24 rounds, capacity fed forward, block XORed
// into the rate) with the block's halves given by load_block(), which runs after the
// permutation, so that the block takes no registers while the rounds run. Round 23's
// constant and the saved R5 enter R5 in one three-input XOR.
template <class LoadBlock>
VESK_ALWAYS_INLINE void block_step_rows_avx512_w64(rows_avx512_w64& r, LoadBlock load_block) {
    const __m256i c2 = r[2], c3 = r[3], c4 = r[4], c5 = r[5];
    rounds_avx512_w64<0, 23>(r);
    vector_round_avx512_w64<23, round_end::no_constant>(r);
    r[2] = _mm256_xor_si256(r[2], c2);
    r[3] = _mm256_xor_si256(r[3], c3);
    r[4] = _mm256_xor_si256(r[4], c4);
    r[5] = add3_rc_row_avx512_w64<23>(r[5], c5);
    __m256i b0, b1;
    load_block(b0, b1);
    r[0] = _mm256_xor_si256(r[0], b0);
    r[1] = _mm256_xor_si256(r[1], b1);
}

// The row (0, 0, 0, length word ^ RC[23]): the feed-forward of the block step on the
// initial state, whose saved capacity is zero but for the length word in lane 23, together
// with round 23's constant. Formed once per message.
VESK_ALWAYS_INLINE __m256i first_block_feed_forward(uint64_t length_word) {
    const __m256i w = _mm256_set1_epi64x(static_cast<long long>(length_word));
    return _mm256_xor_si256(_mm256_blend_epi32(_mm256_setzero_si256(), w, 0xc0),
                            table_row_avx2(RC_AVX512_W64[23]));
}

// The block step on the initial state with the given length word: round 0 from
// INITIAL_ROUND_W64, and the whole feed-forward one XOR of f = first_block_feed_forward().
template <class LoadBlock>
VESK_ALWAYS_INLINE void first_block_step_rows_avx512_w64(rows_avx512_w64& r, uint64_t length_word,
                                                         __m256i f, LoadBlock load_block) {
    initial_round_avx512_w64(r, length_word);
    rounds_avx512_w64<1, 23>(r);
    vector_round_avx512_w64<23, round_end::no_constant>(r);
    r[5] = _mm256_xor_si256(r[5], f);
    __m256i b0, b1;
    load_block(b0, b1);
    r[0] = _mm256_xor_si256(r[0], b0);
    r[1] = _mm256_xor_si256(r[1], b1);
}

// The rows of the initial state with the length word in lane 23.
VESK_ALWAYS_INLINE void initial_rows_avx512_w64(rows_avx512_w64& r, uint64_t length_word) {
    const __m256i zero = _mm256_setzero_si256();
    r[0] = r[1] = r[2] = r[3] = r[4] = zero;
    const __m128i high = _mm_unpacklo_epi64(_mm_setzero_si128(),
                                            _mm_cvtsi64_si128(static_cast<long long>(length_word)));
    r[5] = _mm256_inserti64x2(zero, high, 1);
}

// --- the masked tail block -----------------------------------------------------------------

// The opmask of the first n bytes of a 32-byte half, 1 <= n <= 31.
VESK_ALWAYS_INLINE __mmask32 first_bytes_mask(uint64_t n) {
    return _cvtu32_mask32((1u << n) - 1u);
}

// The first n bytes at p (1 <= n <= 31) with 0xFF after them. The zero-masked load reads
// only the bytes under the mask and cannot fault on the others; the blend then puts 0xFF
// where the mask is clear.
VESK_ALWAYS_INLINE __m256i masked_half(const uint8_t* p, uint64_t n, __m256i ones) {
    const __mmask32 m = first_bytes_mask(n);
    const __m256i v = _mm256_maskz_loadu_epi8(m, p);
    // The byte blend written out: from the intrinsic the compiler makes a masked move, or
    // folds the two operations into one merging load.
    __m256i h;
    __asm__("vpblendmb %[v], %[ones], %[h]%{%[m]%}" : [h] "=v"(h) : [v] "v"(v), [ones] "v"(ones),
            [m] "Yk"(m));
    return h;
}

// The padded last block of r message bytes at t (1 <= r <= 63): t[0..r-1], then 0xFF up
// to 64 bytes, as two halves. Nothing at or after t + r is read.
VESK_ALWAYS_INLINE void masked_tail_block(const uint8_t* t, uint64_t r, __m256i& h0, __m256i& h1) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    if (r < 32) {
        h0 = masked_half(t, r, ones);
        h1 = ones;
    } else if (r == 32) {
        h0 = load_row_avx2(t);
        h1 = ones;
    } else {
        h0 = load_row_avx2(t);
        h1 = masked_half(t + 32, r - 32, ones);
    }
}

}  // namespace w64
VESK_NAMESPACE_END
