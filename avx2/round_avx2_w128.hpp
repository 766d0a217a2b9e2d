// W128 round and permutation on AVX2 registers, expanded inline by the files built for
// AVX2 that use them (the absorber in kernel_w128.cpp and the final of the front end).
//
// Register layout (lane_pair): the 384-byte state is twelve __m256i G0..G11, Gj being the
// 32 bytes at byte 32j, loaded and stored unaligned. Its 64-bit elements are
//   (lane 2j low half, lane 2j high half, lane 2j+1 low half, lane 2j+1 high half).
// Row k is Ek = G(2k) (columns 0 and 1) and Ok = G(2k+1) (columns 2 and 3). The rate is
// G0..G3, the capacity G4..G11, and lane 23 is the high 128 bits of G11.
//
// A round, all terms taken from the registers as they stand at its start:
//   terms   TEp = Ep ^ E(p+2) ^ (E(p+1) & E(p+3)), TOp likewise on the O registers, row
//           indices mod 6; p = 0, 1, 3, 4 are complemented by XOR with all-ones.
//   select  row k: X = blend(TE a0, TE a1), Y = blend(TO a2, TO a3) (vblendps 0xf0, low
//           128 bits from the first), (a0..a3) = TERM_ASSIGNMENT[k].
//   mix     W = X ^ Y with its 128-bit halves exchanged (vperm2i128 0x01);
//           Ek = Y ^ W, Ok = X ^ W.
//   rotate  Gj = (A << left counts) | (B >> right counts), element by element, where A is
//           Gj with the 64-bit halves exchanged in the lanes rotating by 64 or more and B
//           with them exchanged in the other lanes (vpermq 0xb1, 0xb4 or 0xe1).
//   const   G11 ^= VESK_RC32<W128>[r], a row (0, 0, lo, hi) that reaches lane 23 only.
//
// The tables are inline variables: one copy per library.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "avx2_vector.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

namespace vesk {

// Shift counts of register j: row 2j left (t_a, t_a, t_b, t_b), row 2j + 1 right
// (64 - t_a, ...), with t = SIGMA mod 64 of lanes 2j and 2j + 1.
inline constexpr std::array<avx2_row, 24> ROTATION_COUNTS_AVX2_W128 = [] {
    std::array<avx2_row, 24> t{};
    for (std::size_t j = 0; j < 12; ++j) {
        const auto a = static_cast<uint64_t>(SIGMA[2 * j] % 64);
        const auto b = static_cast<uint64_t>(SIGMA[2 * j + 1] % 64);
        t[2 * j] = {{a, a, b, b}};
        t[2 * j + 1] = {{64 - a, 64 - a, 64 - b, 64 - b}};
    }
    return t;
}();

// vpermq immediates that exchange the 64-bit halves of the low lane, the high lane or
// both; NO_EXCHANGE is the identity and means the register is used as it is.
constexpr int NO_EXCHANGE = 0xe4;
constexpr int exchange_immediate(bool low_lane, bool high_lane) {
    return low_lane ? (high_lane ? 0xb1 : 0xe1) : (high_lane ? 0xb4 : NO_EXCHANGE);
}

struct exchange_pair {
    int left;   // forms the operand shifted left: lanes rotating by 64 or more
    int right;  // forms the operand shifted right: lanes rotating by less than 64
};

constexpr std::array<exchange_pair, 12> ROTATION_EXCHANGES = [] {
    std::array<exchange_pair, 12> t{};
    for (std::size_t j = 0; j < 12; ++j) {
        const bool lo_long = SIGMA[2 * j] >= 64, hi_long = SIGMA[2 * j + 1] >= 64;
        t[j] = {exchange_immediate(lo_long, hi_long), exchange_immediate(!lo_long, !hi_long)};
    }
    return t;
}();

// Order in which a round computes its twelve terms (TE + p, TO + p) and its six output
// rows (ROW + k). Each term is formed once, just before the first row that takes it:
// rows 5, 4 and 0 between them take all twelve terms once, and rows 3, 2 and 1 then
// take each of them a second time. The order changes no value; it only decides how many
// are live at once and how early the next round's inputs are ready, and this one was the
// fastest of those tried.
constexpr int TE = 0, TO = 6, ROW = 12;
constexpr std::array<int, 18> ROUND_ORDER = {
    TE + 3, TE + 4, TO + 0, TO + 1, ROW + 5,  //
    TO + 3, TE + 0, TE + 5, TO + 2, ROW + 4,  //
    TE + 2, TO + 5, TO + 4, TE + 1, ROW + 0,  //
    ROW + 3, ROW + 2, ROW + 1,
};

// Every term and every row exactly once, each row after the four terms it takes.
consteval bool round_order_is_valid() {
    bool done[ROW + 6] = {};
    for (int task : ROUND_ORDER) {
        if (task < 0 || task >= ROW + 6 || done[task]) return false;
        if (task >= ROW) {
            const int* a = TERM_ASSIGNMENT[task - ROW];
            if (!done[TE + a[0]] || !done[TE + a[1]] || !done[TO + a[2]] || !done[TO + a[3]])
                return false;
        }
        done[task] = true;
    }
    return true;
}
static_assert(round_order_is_valid());

}  // namespace vesk

VESK_NAMESPACE_BEGIN

static_assert(VESK_ISA_LEVEL >= 1, "the AVX2 round is built for AVX2");

struct round_values_avx2_w128 {
    __m256i term[12];  // TE0..TE5, TO0..TO5
    __m256i next[12];  // the new G0..G11
};

VESK_ALWAYS_INLINE __m256i blend_halves(__m256i low_from, __m256i high_from) {
    return _mm256_castps_si256(
        _mm256_blend_ps(_mm256_castsi256_ps(low_from), _mm256_castsi256_ps(high_from), 0xf0));
}

// The immediate is a template argument so that it is a literal constant for vpermq at
// every optimisation level.
template <int Imm>
VESK_ALWAYS_INLINE __m256i exchange_halves(__m256i x) {
    if constexpr (Imm == NO_EXCHANGE)
        return x;
    else if constexpr (Imm == 0xb1)
        return swap_pairs_avx2(x);
    else
        return _mm256_permute4x64_epi64(x, Imm);
}

// Gj rotated lane by lane by SIGMA[2j] and SIGMA[2j + 1] within 128 bits.
template <int J>
VESK_ALWAYS_INLINE __m256i rotate_pair(__m256i x) {
    const __m256i a = exchange_halves<ROTATION_EXCHANGES[J].left>(x);
    const __m256i b = exchange_halves<ROTATION_EXCHANGES[J].right>(x);
    const auto* counts = reinterpret_cast<const __m256i*>(ROTATION_COUNTS_AVX2_W128.data());
    return _mm256_or_si256(_mm256_sllv_epi64(a, _mm256_load_si256(counts + 2 * J)),
                           _mm256_srlv_epi64(b, _mm256_load_si256(counts + 2 * J + 1)));
}

template <int Task>
VESK_ALWAYS_INLINE void round_task(const __m256i (&g)[12], round_values_avx2_w128& v, __m256i ones,
                                   const avx2_row* rc) {
    if constexpr (Task < ROW) {
        // Term p of the E registers (even j) or the O registers (odd j).
        constexpr int p = Task % 6, odd = Task / 6;
        constexpr auto reg = [](int q) { return 2 * (q % 6) + odd; };
        __m256i t = _mm256_xor_si256(g[reg(p)], g[reg(p + 2)]);
        t = _mm256_xor_si256(t, _mm256_and_si256(g[reg(p + 1)], g[reg(p + 3)]));
        if constexpr (term_is_complemented(p)) t = _mm256_xor_si256(t, ones);
        v.term[Task] = t;
    } else {
        constexpr int k = Task - ROW;
        constexpr const int* a = TERM_ASSIGNMENT[k];
        const __m256i x = blend_halves(v.term[TE + a[0]], v.term[TE + a[1]]);
        const __m256i y = blend_halves(v.term[TO + a[2]], v.term[TO + a[3]]);
        const __m256i z = _mm256_xor_si256(x, y);
        const __m256i w = _mm256_permute2x128_si256(z, z, 0x01);
        v.next[2 * k] = rotate_pair<2 * k>(_mm256_xor_si256(y, w));
        v.next[2 * k + 1] = rotate_pair<2 * k + 1>(_mm256_xor_si256(x, w));
        if constexpr (k == 5)
            v.next[11] = _mm256_xor_si256(
                v.next[11], _mm256_load_si256(reinterpret_cast<const __m256i*>(rc)));
    }
}

template <std::size_t... J>
VESK_ALWAYS_INLINE void copy_registers(__m256i* dst, const __m256i* src,
                                       std::index_sequence<J...>) {
    ((dst[J] = src[J]), ...);
}

template <std::size_t... I>
VESK_ALWAYS_INLINE void vector_round_avx2_w128(__m256i (&g)[12], __m256i ones, const avx2_row* rc,
                                     std::index_sequence<I...>) {
    round_values_avx2_w128 v;
    (round_task<ROUND_ORDER[I]>(g, v, ones, rc), ...);
    copy_registers(g, v.next, std::make_index_sequence<12>{});
}

// The 40 rounds on G0..G11: a pointer walks VESK_RC32 one row per round.
VESK_ALWAYS_INLINE void permute_registers_avx2_w128(__m256i (&g)[12], __m256i ones) {
    const avx2_row* const end = VESK_RC32<W128>.data() + VESK_RC32<W128>.size();
    const avx2_row* rc = VESK_RC32<W128>.data();
#pragma GCC unroll 1
    do {
        vector_round_avx2_w128(g, ones, rc, std::make_index_sequence<ROUND_ORDER.size()>{});
    } while (++rc != end);
}

// state := the permutation of state (384 bytes, any alignment).
VESK_ALWAYS_INLINE void permute_state_avx2_w128(uint64_t* state) {
    __m256i g[12];
    load_rows_avx2(state, g);
    permute_registers_avx2_w128(g, all_ones_avx2());
    store_rows_avx2(state, g);
}

VESK_NAMESPACE_END
