// The permutation in scalar code, one definition for both widths.
//
// A round reads all 24 lanes, forms the 24 pattern terms (four columns of six positions),
// gives every lane the XOR of three terms from the other columns, rotates each lane by its
// own constant amount and adds the round constant to lane 23.
//
// Lanes stay in registers for the whole permutation, as far as the register file allows:
// a W64 lane is a uint64_t in a general register, a W128 lane one 128-bit register
// (lane128, vesk_width.hpp). The round is written once on ^, & and ~ of whole lanes and
// one rotl per width. For W64 the terms of a column and the mix of a row are also
// written out as instructions (below): with 24 lanes and 24 terms to juggle in 15
// general registers, the compiler's two-operand code copies twice as often as needed.
//
// Nothing here loops over columns, positions, rows or lanes: those indices are template
// parameters and index sequences, so every build, -O2 as well as -O3, sees straight-line
// code with constant lane numbers. The only loop is the one over the rounds.
//
// Order of work. Each column's six terms are formed from its six lanes before the next
// column is read, so a column's lanes are dead once its terms are done; then each row is
// mixed from its four terms. About 24 values are live at every point of the round, as few
// as a round allows.
//
// Complements. Terms are formed plain. Row k takes a0 to a3, the term of each column
// that the assignment gives it, and is mixed through two pair sums:
//   p02 = a0 ^ a2, p13 = a1 ^ a3
//   lane 4k = p13 ^ a2, lane 4k + 1 = p02 ^ a3, lane 4k + 2 = p13 ^ a0, lane 4k + 3 = p02 ^ a1
// In every row lanes 4k and 4k + 2 are inverted alike, and so are 4k + 1 and 4k + 3, so
// one complement of p13 or of p02 serves two lanes: eight complements a round.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vesk_isa.hpp"
#include "vesk_tables.hpp"
#include "vesk_width.hpp"

namespace vesk {

consteval bool pairs_share_their_inversion() {
    for (int k = 0; k < 6; ++k)
        if (lane_is_inverted(4 * k) != lane_is_inverted(4 * k + 2) ||
            lane_is_inverted(4 * k + 1) != lane_is_inverted(4 * k + 3))
            return false;
    return true;
}
static_assert(pairs_share_their_inversion(),
              "the row mix places one complement on each pair sum");
static_assert(sizeof(rc128) == 16 && offsetof(rc128, lo) == 0,
              "a W128 round constant is stored as the lane's memory image, low half first");

}  // namespace vesk

VESK_NAMESPACE_BEGIN

// --- rotations -------------------------------------------------------------------------

template <int S>
VESK_ALWAYS_INLINE uint64_t rotl(uint64_t x) {
    static_assert(S > 0 && S < 64);
    return (x << S) | (x >> (64 - S));
}

// Rotation of a 128-bit lane by a constant, as a double-width shift by t = S mod 64: each
// half takes its own bits shifted up by t and the top t bits of the other half, which
// the pair exchange (pshufd 0x4e) brings into place. For amounts of 64 or more the halves
// are exchanged before the shift, so the exchanged copy is shifted up and the lane itself
// supplies the bits shifted down.
template <int S>
VESK_ALWAYS_INLINE lane128 rotl(lane128 x) {
    static_assert(S > 0 && S < 128 && S != 64);
    constexpr int t = S % 64;
    const __m128i exchanged = _mm_shuffle_epi32(x.v, 0x4e);
    const __m128i up = S < 64 ? x.v : exchanged;
    const __m128i down = S < 64 ? exchanged : x.v;
    return {_mm_or_si128(_mm_slli_epi64(up, t), _mm_srli_epi64(down, 64 - t))};
}

template <class L, int I>
inline constexpr int sigma_of = std::is_same_v<L, uint64_t> ? SIGMA_W64[I] : SIGMA[I];

// --- one round on lanes held in local variables -----------------------------------------

// The six plain terms of column C: t[6C + p] = T(C, p).
template <int C, class L>
VESK_ALWAYS_INLINE void column_terms(const L (&x)[24], L (&t)[24]) {
    const L x0 = x[C], x1 = x[C + 4], x2 = x[C + 8];
    const L x3 = x[C + 12], x4 = x[C + 16], x5 = x[C + 20];
    t[6 * C + 0] = (x1 & x3) ^ x0 ^ x2;
    t[6 * C + 1] = (x2 & x4) ^ x1 ^ x3;
    t[6 * C + 3] = (x4 & x0) ^ x3 ^ x5;
    t[6 * C + 4] = (x5 & x1) ^ x4 ^ x0;
    t[6 * C + 2] = (x3 & x5) ^ x2 ^ x4;
    t[6 * C + 5] = (x0 & x2) ^ x5 ^ x1;
}

// The same for a W64 column, as instructions. A two-operand AND overwrites one of its
// operands, so a term costs a copy unless one AND operand has no use left. In the order
// T0, T1, T3, T4, T2, T5 that holds for the last two: T2 ends in x3's register and T5 in
// x0's, four copies a column. Given the expressions above, the compiler forms x0 ^ x2
// first, keeps both operands for their other uses and copies about twice as often.
// x1, x2, x4 and x5 are only ever read here, so they may stay in memory and be read by
// the instructions that use them.
template <int C>
VESK_ALWAYS_INLINE void column_terms(const uint64_t (&x)[24], uint64_t (&t)[24]) {
    uint64_t x0 = x[C], x3 = x[C + 12];
    uint64_t t0, t1, t3, t4;
    asm("mov %[x1], %[t0]\n\t"
        "and %[x3], %[t0]\n\t"
        "xor %[x0], %[t0]\n\t"
        "xor %[x2], %[t0]\n\t"
        "mov %[x2], %[t1]\n\t"
        "and %[x4], %[t1]\n\t"
        "xor %[x1], %[t1]\n\t"
        "xor %[x3], %[t1]\n\t"
        "mov %[x4], %[t3]\n\t"
        "and %[x0], %[t3]\n\t"
        "xor %[x3], %[t3]\n\t"
        "xor %[x5], %[t3]\n\t"
        "mov %[x5], %[t4]\n\t"
        "and %[x1], %[t4]\n\t"
        "xor %[x4], %[t4]\n\t"
        "xor %[x0], %[t4]\n\t"
        "and %[x5], %[x3]\n\t"  // T2 = (x3 & x5) ^ x2 ^ x4
        "xor %[x2], %[x3]\n\t"
        "xor %[x4], %[x3]\n\t"
        "and %[x2], %[x0]\n\t"  // T5 = (x0 & x2) ^ x5 ^ x1
        "xor %[x5], %[x0]\n\t"
        "xor %[x1], %[x0]"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t3] "=&r"(t3), [t4] "=&r"(t4), [x0] "+&r"(x0),
          [x3] "+&r"(x3)
        : [x1] "rm"(x[C + 4]), [x2] "rm"(x[C + 8]), [x4] "rm"(x[C + 16]),
          [x5] "rm"(x[C + 20]));
    t[6 * C + 0] = t0;
    t[6 * C + 1] = t1;
    t[6 * C + 2] = x3;
    t[6 * C + 3] = t3;
    t[6 * C + 4] = t4;
    t[6 * C + 5] = x0;
}

// The four terms that row K takes, one from each column.
template <int K, class L>
VESK_ALWAYS_INLINE std::array<L, 4> row_terms(const L (&t)[24]) {
    return {t[TERM_ASSIGNMENT[K][0]], t[6 + TERM_ASSIGNMENT[K][1]],
            t[12 + TERM_ASSIGNMENT[K][2]], t[18 + TERM_ASSIGNMENT[K][3]]};
}

// Row K from its four terms: mix, complement and rotate (see the top of the file).
template <int K, class L>
VESK_ALWAYS_INLINE void mix_row(const L (&t)[24], L (&x)[24]) {
    constexpr int i = 4 * K;
    const auto [a0, a1, a2, a3] = row_terms<K>(t);
    L p02 = a0 ^ a2, p13 = a1 ^ a3;
    if constexpr (lane_is_inverted(i)) p13 = ~p13;
    if constexpr (lane_is_inverted(i + 1)) p02 = ~p02;
    x[i] = rotl<sigma_of<L, i>>(p13 ^ a2);
    x[i + 1] = rotl<sigma_of<L, i + 1>>(p02 ^ a3);
    x[i + 2] = rotl<sigma_of<L, i + 2>>(p13 ^ a0);
    x[i + 3] = rotl<sigma_of<L, i + 3>>(p02 ^ a1);
}

// The same for a W64 row: the pair sums take one copy each, and each lane is then a pair
// sum XORed into the register of a term whose other use, in the pair sums, is done. The
// complements and rotations stay in C++, where they compile to one instruction each.
template <int K>
VESK_ALWAYS_INLINE void mix_row(const uint64_t (&t)[24], uint64_t (&x)[24]) {
    constexpr int i = 4 * K;
    auto [a0, a1, a2, a3] = row_terms<K>(t);
    uint64_t p02, p13;
    asm("mov %[a0], %[p02]\n\t"
        "xor %[a2], %[p02]\n\t"
        "mov %[a1], %[p13]\n\t"
        "xor %[a3], %[p13]"
        : [p02] "=&r"(p02), [p13] "=&r"(p13)
        : [a0] "rm"(a0), [a1] "rm"(a1), [a2] "rm"(a2), [a3] "rm"(a3));
    if constexpr (lane_is_inverted(i)) p13 = ~p13;
    if constexpr (lane_is_inverted(i + 1)) p02 = ~p02;
    asm("xor %[p13], %[a2]\n\t"
        "xor %[p13], %[a0]\n\t"
        "xor %[p02], %[a3]\n\t"
        "xor %[p02], %[a1]"
        : [a0] "+r"(a0), [a1] "+r"(a1), [a2] "+r"(a2), [a3] "+r"(a3)
        : [p02] "r"(p02), [p13] "r"(p13));
    x[i] = rotl<sigma_of<uint64_t, i>>(a2);
    x[i + 1] = rotl<sigma_of<uint64_t, i + 1>>(a3);
    x[i + 2] = rotl<sigma_of<uint64_t, i + 2>>(a0);
    x[i + 3] = rotl<sigma_of<uint64_t, i + 3>>(a1);
}

// Any order of the columns gives the same terms. It decides only which values the
// compiler keeps in registers across the round; with GCC 12, W64 spills less when the
// columns run from 3 down to 0 (4% faster block steps, measured), W128 when they run up.
template <class L>
VESK_ALWAYS_INLINE void round_on_lanes(L (&x)[24], L rc) {
    L t[24];
    if constexpr (std::is_same_v<L, uint64_t>) {
        column_terms<3>(x, t);
        column_terms<2>(x, t);
        column_terms<1>(x, t);
        column_terms<0>(x, t);
    } else {
        column_terms<0>(x, t);
        column_terms<1>(x, t);
        column_terms<2>(x, t);
        column_terms<3>(x, t);
    }
    mix_row<0>(t, x);
    mix_row<1>(t, x);
    mix_row<2>(t, x);
    mix_row<3>(t, x);
    mix_row<4>(t, x);
    mix_row<5>(t, x);
    x[23] = x[23] ^ rc;
}

// --- lanes in and out of the state's memory image --------------------------------------

template <class W>
using lane_t = std::conditional_t<std::is_same_v<W, W64>, uint64_t, lane128>;

// A W64 state may lie at any address (a context may), so its words are read as bytes.
template <std::size_t... I>
VESK_ALWAYS_INLINE void load_lanes(const uint64_t* state, uint64_t (&x)[24],
                                   std::index_sequence<I...>) {
    ((x[I] = load_le64(reinterpret_cast<const uint8_t*>(state + I))), ...);
}
// A W64 lane leaves its general register with one 64-bit store, written as the
// instruction. From plain assignments the build with AVX2 encodings gathers the lanes at
// the end of a block step (rate XORed with the block, capacity fed forward) into vector
// registers, lane by lane with inserts, to store them 256 bits at a time, and the round
// loop's register allocation comes out worse with it: its block steps measured 2.5%
// slower than those of the build for any x86-64 processor. With the stores written as
// instructions both builds compile the block step to the same code.
VESK_ALWAYS_INLINE void store_lane(uint64_t* word, uint64_t v) {
    asm("mov %1, %0" : "=m"(*word) : "r"(v));
}
template <std::size_t... I>
VESK_ALWAYS_INLINE void store_lanes(uint64_t* state, const uint64_t (&x)[24],
                                    std::index_sequence<I...>) {
    (store_lane(state + I, x[I]), ...);
}
template <std::size_t... I>
VESK_ALWAYS_INLINE void load_lanes(const uint64_t* state, lane128 (&x)[24],
                                   std::index_sequence<I...>) {
    ((x[I] = load_lane128(state + 2 * I)), ...);
}
template <std::size_t... I>
VESK_ALWAYS_INLINE void store_lanes(uint64_t* state, const lane128 (&x)[24],
                                    std::index_sequence<I...>) {
    (store_lane128(state + 2 * I, x[I]), ...);
}

// Every lane is read and written with one move of its own width, so that the stores of
// one block step and the loads of the next meet in the same granularity and each load is
// served by one store.
template <class L>
VESK_ALWAYS_INLINE void load_lanes(const uint64_t* state, L (&x)[24]) {
    load_lanes(state, x, std::make_index_sequence<24>{});
}
template <class L>
VESK_ALWAYS_INLINE void store_lanes(uint64_t* state, const L (&x)[24]) {
    store_lanes(state, x, std::make_index_sequence<24>{});
}

template <class W>
VESK_ALWAYS_INLINE lane_t<W> round_constant(int r) {
    if constexpr (std::is_same_v<W, W64>)
        return RC_W64[r];
    else
        return load_le128(reinterpret_cast<const uint8_t*>(&RC_W128[r]));
}

// All rounds of the width on lanes in registers.
template <class W>
VESK_ALWAYS_INLINE void permute_lanes(lane_t<W> (&x)[24]) {
    for (int r = 0; r < W::rounds; ++r) round_on_lanes(x, round_constant<W>(r));
}

// --- the entry points of this file -------------------------------------------------------

// One W64 round on the state with constant rc.
inline void vesk_round(uint64_t* state, uint64_t rc) {
    uint64_t x[24];
    load_lanes(state, x);
    round_on_lanes(x, rc);
    store_lanes(state, x);
}

// One W128 round with the constant rc_hi * 2^64 + rc_lo; the state lies on a 16-byte
// boundary.
inline void vesk_round(uint64_t* state, uint64_t rc_lo, uint64_t rc_hi) {
    lane128 x[24];
    load_lanes(state, x);
    round_on_lanes(x, lane128{_mm_set_epi64x(static_cast<long long>(rc_hi),
                                             static_cast<long long>(rc_lo))});
    store_lanes(state, x);
}

// All rounds of the width in order, in place on the state words (W128: on a 16-byte
// boundary).
template <class W>
inline void vesk_permute(uint64_t* state) {
    lane_t<W> x[24];
    load_lanes(state, x);
    permute_lanes<W>(x);
    store_lanes(state, x);
}

VESK_NAMESPACE_END
