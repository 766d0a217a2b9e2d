// W64 permutation and multi-block absorber on AVX2 registers.
//
// Register layout: the 192-byte state is six rows R0..R5 of one __m256i each, Rk being
// the 32 bytes at byte 32k of the state, so element c of Rk is lane 4k + c and element c
// of every row belongs to column c. Loads and stores are plain unaligned 32-byte moves.
//
// A round works on whole rows:
//   terms   Tp = (R(p+1) & R(p+3)) ^ R(p) ^ R(p+2), row indices mod 6; T0, T1, T3, T4
//           are then complemented by XOR with an all-ones register (vpcmpeqd).
//   select  row k takes element c from T[TERM_ASSIGNMENT[k][c]], by three vpblendd:
//           0x0c (element 1), 0xc0 (element 3), 0xf0 (elements 2 and 3).
//   mix     U = S with its 128-bit halves swapped (vpermq 0x4e), M = swap-pairs(S ^ U)
//           ^ U (vpermq 0xb1): element c of M is the XOR of the three other elements.
//   rotate  Rk = (M << ROTL[k]) | (M >> ROTR[k]) element by element (vpsllvq, vpsrlvq).
//   const   R5 ^= VESK_RC32[r], a row (0, 0, 0, RC[r]) that reaches lane 23 only.
//
// Tables: VESK_RC32 has one 32-byte row per round; ROTL_COUNTS_AVX2_W64[k] holds the
// left-rotation amounts of row k's lanes and ROTR_COUNTS_AVX2_W64[k] 64 minus them.
// The absorber keeps the saved capacity rows C2..C5 of the current block on its stack.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "vesk_avx2.hpp"
#include "vesk_inline.hpp"
#include "vesk_tables.hpp"

namespace vesk {

using row_words = std::array<uint64_t, 4>;

// Row r: the round constant of round r in the position of lane 23.
alignas(32) constexpr std::array<row_words, 24> VESK_RC32 = [] {
    std::array<row_words, 24> t{};
    for (std::size_t r = 0; r < t.size(); ++r) t[r] = {0, 0, 0, RC_W64[r]};
    return t;
}();

alignas(32) constexpr std::array<row_words, 6> ROTL_COUNTS_AVX2_W64 = [] {
    std::array<row_words, 6> t{};
    for (std::size_t i = 0; i < 24; ++i) t[i / 4][i % 4] = static_cast<uint64_t>(SIGMA_W64[i]);
    return t;
}();

alignas(32) constexpr std::array<row_words, 6> ROTR_COUNTS_AVX2_W64 = [] {
    std::array<row_words, 6> t{};
    for (std::size_t i = 0; i < 24; ++i)
        t[i / 4][i % 4] = static_cast<uint64_t>(64 - SIGMA_W64[i]);
    return t;
}();

namespace {

static_assert(sizeof(VESK_RC32) == 24 * 32);
static_assert([] {
    for (int s : SIGMA_W64)
        if (s < 1 || s > 63) return false;
    return true;
}(), "variable shifts by 0 or 64 would not rotate");

using rows = __m256i[6];

VESK_ALWAYS_INLINE __m256i load_row(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

VESK_ALWAYS_INLINE __m256i table_row(const row_words& w) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(w.data()));
}

// The all-ones register. Made by an instruction the compiler cannot see into, so that
// it keeps the complements as they are written instead of folding them elsewhere.
VESK_ALWAYS_INLINE __m256i all_ones() {
    __m256i v;
    __asm__("vpcmpeqd %0, %0, %0" : "=x"(v));
    return v;
}

template <int P>
VESK_ALWAYS_INLINE __m256i term(const rows& r, __m256i ones) {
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
template <int K>
VESK_ALWAYS_INLINE __m256i mixed_row(const rows& t) {
    constexpr const int* a = TERM_ASSIGNMENT[K];
    const __m256i p = _mm256_blend_epi32(t[a[0]], t[a[1]], 0x0c);
    const __m256i q = _mm256_blend_epi32(t[a[2]], t[a[3]], 0xc0);
    const __m256i s = _mm256_blend_epi32(p, q, 0xf0);
    const __m256i u = _mm256_permute4x64_epi64(s, 0x4e);
    const __m256i v = _mm256_permute4x64_epi64(_mm256_xor_si256(s, u), 0xb1);
    return _mm256_xor_si256(v, u);
}

template <int K>
VESK_ALWAYS_INLINE __m256i rotated_row(const rows& t) {
    const __m256i m = mixed_row<K>(t);
    return _mm256_or_si256(_mm256_sllv_epi64(m, table_row(ROTL_COUNTS_AVX2_W64[K])),
                           _mm256_srlv_epi64(m, table_row(ROTR_COUNTS_AVX2_W64[K])));
}

// The rounds form one dependency chain with little slack, so the order of the
// independent rows matters a little: R5 goes first because it carries one operation more
// (the constant) and four of the next round's six terms wait for it. Issued first, its
// shuffles and shifts win the contended ports. This measured a few percent faster than
// producing the rows in index order.
VESK_ALWAYS_INLINE void vector_round(rows& r, __m256i ones, const row_words& rc) {
    rows t;
    t[0] = term<0>(r, ones);
    t[1] = term<1>(r, ones);
    t[2] = term<2>(r, ones);
    t[3] = term<3>(r, ones);
    t[4] = term<4>(r, ones);
    t[5] = term<5>(r, ones);
    r[5] = _mm256_xor_si256(rotated_row<5>(t), table_row(rc));
    r[0] = rotated_row<0>(t);
    r[1] = rotated_row<1>(t);
    r[2] = rotated_row<2>(t);
    r[3] = rotated_row<3>(t);
    r[4] = rotated_row<4>(t);
}

// The 24 rounds: one pass per row of VESK_RC32.
VESK_ALWAYS_INLINE void rounds(rows& r, __m256i ones) {
    const row_words* rc = VESK_RC32.data();
    const row_words* const end = rc + VESK_RC32.size();
#pragma GCC unroll 1
    do {
        vector_round(r, ones, *rc);
        ++rc;
    } while (rc != end);
}

// Written out row by row: with a loop here the compiler kept the rows in a stack array.
VESK_ALWAYS_INLINE void load_state(rows& r, const uint64_t* state) {
    r[0] = load_row(state);
    r[1] = load_row(state + 4);
    r[2] = load_row(state + 8);
    r[3] = load_row(state + 12);
    r[4] = load_row(state + 16);
    r[5] = load_row(state + 20);
}

VESK_ALWAYS_INLINE void store_row(uint64_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

VESK_ALWAYS_INLINE void store_state(uint64_t* state, const rows& r) {
    store_row(state, r[0]);
    store_row(state + 4, r[1]);
    store_row(state + 8, r[2]);
    store_row(state + 12, r[3]);
    store_row(state + 16, r[4]);
    store_row(state + 20, r[5]);
}

}  // namespace

void vesk_permute_avx2(vesk_w64_hash_ctx* ctx) {
    const __m256i ones = all_ones();
    rows r;
    load_state(r, ctx->state);
    rounds(r, ones);
    store_state(ctx->state, r);
}

void vesk_absorb_blocks_avx2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    if (nblocks == 0) return;
    const __m256i ones = all_ones();
    const uint8_t* const end = data + 64 * nblocks;
    rows r;
    load_state(r, ctx->state);
    do {
        const __m256i c2 = r[2], c3 = r[3], c4 = r[4], c5 = r[5];
        rounds(r, ones);
        r[0] = _mm256_xor_si256(r[0], load_row(data));
        r[1] = _mm256_xor_si256(r[1], load_row(data + 32));
        r[2] = _mm256_xor_si256(r[2], c2);
        r[3] = _mm256_xor_si256(r[3], c3);
        r[4] = _mm256_xor_si256(r[4], c4);
        r[5] = _mm256_xor_si256(r[5], c5);
        data += 64;
    } while (data != end);
    store_state(ctx->state, r);
}

}  // namespace vesk
