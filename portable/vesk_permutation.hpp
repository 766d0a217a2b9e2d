// The permutation in scalar code, one definition for both widths.
//
// A round reads all 24 lanes, forms the 24 pattern terms (four columns of six positions),
// gives every lane the XOR of three terms from the other columns, rotates each lane by its
// own constant amount and adds the round constant to lane 23. Terms are formed plain and
// the complements are applied once per output lane, after the mix, to the lanes that
// receive an odd number of complemented terms.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "vesk_isa.hpp"
#include "vesk_tables.hpp"
#include "vesk_width.hpp"

VESK_NAMESPACE_BEGIN

// --- rotations -------------------------------------------------------------------------

template <int S>
VESK_ALWAYS_INLINE constexpr uint64_t rotl(uint64_t x) {
    static_assert(S > 0 && S < 64);
    return (x << S) | (x >> (64 - S));
}

// Rotation of a 128-bit lane by a constant: for amounts of 64 or more the halves are
// exchanged first, then both halves take a double-width shift by S mod 64.
template <int S>
VESK_ALWAYS_INLINE constexpr u128 rotl(u128 x) {
    static_assert(S > 0 && S < 128 && S != 64);
    constexpr int t = S % 64;
    const uint64_t a = S >= 64 ? x.hi : x.lo;
    const uint64_t b = S >= 64 ? x.lo : x.hi;
    return {(a << t) | (b >> (64 - t)), (b << t) | (a >> (64 - t))};
}

// --- one round on lanes held in local variables -----------------------------------------

template <class L>
struct terms {
    L t[4][6];  // t[c][p]: plain pattern term of column c at position p
};

template <class L>
VESK_ALWAYS_INLINE terms<L> pattern_terms(const L (&x)[24]) {
    terms<L> r;
    for (int c = 0; c < 4; ++c)
        for (int p = 0; p < 6; ++p)
            r.t[c][p] = x[c + 4 * p] ^ x[c + 4 * ((p + 2) % 6)] ^
                        (x[c + 4 * ((p + 1) % 6)] & x[c + 4 * ((p + 3) % 6)]);
    return r;
}

// Lane i before its rotation: the terms that row i/4 takes from the three other columns,
// complemented when an odd number of them is.
template <int I, class L>
VESK_ALWAYS_INLINE L mixed_lane(const terms<L>& t) {
    constexpr int k = I / 4, c = I % 4;
    L v = c == 0 ? t.t[1][TERM_ASSIGNMENT[k][1]] : t.t[0][TERM_ASSIGNMENT[k][0]];
    for (int other = (c == 0 ? 2 : 1); other < 4; ++other)
        if (other != c) v = v ^ t.t[other][TERM_ASSIGNMENT[k][other]];
    if constexpr (lane_is_inverted(I)) v = ~v;
    return v;
}

template <class L, std::size_t... I>
VESK_ALWAYS_INLINE void mix_and_rotate(const terms<L>& t, L (&x)[24],
                                              std::index_sequence<I...>) {
    if constexpr (std::is_same_v<L, uint64_t>)
        ((x[I] = rotl<SIGMA_W64[I]>(mixed_lane<I>(t))), ...);
    else
        ((x[I] = rotl<SIGMA[I]>(mixed_lane<I>(t))), ...);
}

template <class L>
VESK_ALWAYS_INLINE void round_on_lanes(L (&x)[24], L rc) {
    const terms<L> t = pattern_terms(x);
    mix_and_rotate(t, x, std::make_index_sequence<24>{});
    x[23] = x[23] ^ rc;
}

// --- lanes in and out of the state's memory image --------------------------------------

VESK_ALWAYS_INLINE void load_lanes(const uint64_t* state, uint64_t (&x)[24]) {
    for (int i = 0; i < 24; ++i) x[i] = state[i];
}
VESK_ALWAYS_INLINE void store_lanes(uint64_t* state, const uint64_t (&x)[24]) {
    for (int i = 0; i < 24; ++i) state[i] = x[i];
}
VESK_ALWAYS_INLINE void load_lanes(const uint64_t* state, u128 (&x)[24]) {
    for (int i = 0; i < 24; ++i) x[i] = {state[2 * i], state[2 * i + 1]};
}
VESK_ALWAYS_INLINE void store_lanes(uint64_t* state, const u128 (&x)[24]) {
    for (int i = 0; i < 24; ++i) {
        state[2 * i] = x[i].lo;
        state[2 * i + 1] = x[i].hi;
    }
}

template <class W>
using lane_t = std::conditional_t<std::is_same_v<W, W64>, uint64_t, u128>;

template <class W>
constexpr lane_t<W> round_constant(int r) {
    if constexpr (std::is_same_v<W, W64>)
        return RC_W64[r];
    else
        return u128{RC_W128[r].lo, RC_W128[r].hi};
}

// --- the entry points of this file -------------------------------------------------------

// One W64 round on the state with constant rc.
inline void vesk_round(uint64_t* state, uint64_t rc) {
    uint64_t x[24];
    load_lanes(state, x);
    round_on_lanes(x, rc);
    store_lanes(state, x);
}

// One W128 round with the constant rc_hi * 2^64 + rc_lo.
inline void vesk_round(uint64_t* state, uint64_t rc_lo, uint64_t rc_hi) {
    u128 x[24];
    load_lanes(state, x);
    round_on_lanes(x, u128{rc_lo, rc_hi});
    store_lanes(state, x);
}

// All rounds of the width in order, in place on the state words.
template <class W>
inline void vesk_permute(uint64_t* state) {
    lane_t<W> x[24];
    load_lanes(state, x);
    for (int r = 0; r < W::rounds; ++r) round_on_lanes(x, round_constant<W>(r));
    store_lanes(state, x);
}

VESK_NAMESPACE_END
