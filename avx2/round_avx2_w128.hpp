// W128 round and permutation on AVX2 registers, expanded inline by the files built for
// AVX2 that use them (the absorber in kernel_w128.cpp and the final of the front end).
// The first two steps of the round (terms and term selection) are also the first two
// steps of the round of vesk_w128's AVX2 kernels (w128/round_avx2_i2_w128.hpp), which
// call them from here and add a column mix, rotation and round constant of their own.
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
//           with them exchanged in the other lanes (vpshufd 0x4e for both lanes, vpermq
//           0xb4 or 0xe1 for one).
//   const   G11 ^= VESK_RC32<W128>[r], a row (0, 0, lo, hi) that reaches lane 23 only.
//
// Registers. The loop keeps G0..G11 and the all-ones register in 13 of the 16 ymm
// registers; the count vectors and the round-constant row are memory operands. A round
// is written in an order that never needs more than the three registers left over:
//   1. the six E terms, then the six O terms, each as and, xor, xor (one register of its
//      own while it is formed), in an order that frees the inputs early;
//   2. the six X blends, then the six Y blends: every term dies at its second blend;
//   3. row by row, the mix and the two rotations, which turn X and Y into the new Ek
//      and Ok with one register to spare.
// At most 13 values are live between these steps and 16 at their peaks, so nothing
// passes through the stack inside the round loop (the order is checked below; the
// compiler keeps the order of the source).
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
static_assert(ROTATION_COUNTS_AVX2_W128[2].w[0] == 55 && ROTATION_COUNTS_AVX2_W128[2].w[2] == 54 &&
              ROTATION_COUNTS_AVX2_W128[23].w[2] == 1 && ROTATION_COUNTS_AVX2_W128[22].w[3] == 63);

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
static_assert(ROTATION_EXCHANGES[0].left == NO_EXCHANGE && ROTATION_EXCHANGES[0].right == 0xb1 &&
              ROTATION_EXCHANGES[1].left == 0xb4 && ROTATION_EXCHANGES[3].left == 0xe1 &&
              ROTATION_EXCHANGES[10].left == 0xb1 && ROTATION_EXCHANGES[10].right == NO_EXCHANGE);

// The steps of a round and the order in which the code issues them. Terms are numbered
// TE + p and TO + p (0..11); SELECT_X + k and SELECT_Y + k are the two blends of output
// row k, FINISH + k its column mix, rotations and (k = 5) round constant. Any order in
// which every step follows its inputs gives the same values; the order decides how many
// values are live at once.
namespace round_steps_w128 {
constexpr int TE = 0, TO = 6, SELECT_X = 12, SELECT_Y = 18, FINISH = 24, COUNT = 30;
}  // namespace round_steps_w128

using round_order_w128 = std::array<int, round_steps_w128::COUNT>;

// Terms first, in an order where each of the last three frees inputs; then all blends,
// then the rows. Peak 16 registers (13 values between the steps and one more for the
// step under way, plus the register a row's rotation needs on top of its own two).
inline constexpr round_order_w128 ROUND_ORDER_AVX2_W128 = [] {
    using namespace round_steps_w128;
    round_order_w128 t{};
    const int terms[6] = {0, 1, 2, 5, 4, 3};
    int n = 0;
    for (int p : terms) t[n++] = TE + p;
    for (int p : terms) t[n++] = TO + p;
    for (int k = 0; k < 6; ++k) t[n++] = SELECT_X + k;
    for (int k = 0; k < 6; ++k) t[n++] = SELECT_Y + k;
    for (int k = 0; k < 6; ++k) t[n++] = FINISH + k;
    return t;
}();

// The most ymm values an order has live at once: the all-ones register, the inputs not
// yet read by all four of their terms, terms waiting for a blend, blends waiting for
// their row, finished rows (two registers each), and the step's own working registers
// (`finish_extra` beyond its two inputs for a row; one for a term or blend unless an
// input dies at its first instruction). -1 for an order that breaks a dependency.
consteval int round_order_peak(const round_order_w128& order, int finish_extra) {
    using namespace round_steps_w128;
    bool done[COUNT] = {};
    auto term_done_by_both = [&](int term) {
        // The term of column pair (E or O) at position p is taken by the two rows whose
        // assignment names p in one of that pair's columns.
        const int p = term % 6, c0 = term < TO ? 0 : 2;
        for (int k = 0; k < 6; ++k)
            if (TERM_ASSIGNMENT[k][c0] == p || TERM_ASSIGNMENT[k][c0 + 1] == p)
                if (!done[(term < TO ? SELECT_X : SELECT_Y) + k]) return false;
        return true;
    };
    auto input_live = [&](int side, int i) {  // input i (row index) of E (0) or O (1)
        for (int d = 0; d < 4; ++d)
            if (!done[6 * side + (i - d + 6) % 6]) return true;
        return false;
    };
    auto live = [&] {
        int n = 1;  // all-ones
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 6; ++i) n += input_live(side, i) ? 1 : 0;
        for (int t = 0; t < 12; ++t) n += done[t] && !term_done_by_both(t) ? 1 : 0;
        for (int k = 0; k < 6; ++k) {
            n += done[SELECT_X + k] && !done[FINISH + k] ? 1 : 0;
            n += done[SELECT_Y + k] && !done[FINISH + k] ? 1 : 0;
            n += done[FINISH + k] ? 2 : 0;
        }
        return n;
    };
    int peak = live();
    for (int step : order) {
        if (step < 0 || step >= COUNT || done[step]) return -1;
        int extra = 1;
        if (step < SELECT_X) {
            // and(E(p+1), E(p+3)) first: its result may take the register of an input
            // that this term reads for the last time.
            const int side = step / 6, p = step % 6;
            done[step] = true;
            if (!input_live(side, (p + 1) % 6) || !input_live(side, (p + 3) % 6)) extra = 0;
            done[step] = false;
        } else if (step < FINISH) {
            const int k = (step - SELECT_X) % 6, c0 = step < SELECT_Y ? 0 : 2;
            const int base = step < SELECT_Y ? TE : TO;
            if (!done[base + TERM_ASSIGNMENT[k][c0]] || !done[base + TERM_ASSIGNMENT[k][c0 + 1]])
                return -1;
            done[step] = true;
            if (term_done_by_both(base + TERM_ASSIGNMENT[k][c0]) ||
                term_done_by_both(base + TERM_ASSIGNMENT[k][c0 + 1]))
                extra = 0;
            done[step] = false;
        } else {
            const int k = step - FINISH;
            if (!done[SELECT_X + k] || !done[SELECT_Y + k]) return -1;
            extra = finish_extra;
        }
        const int during = live() + extra;
        done[step] = true;
        const int after = live();
        peak = peak > during ? peak : during;
        peak = peak > after ? peak : after;
    }
    for (bool d : done)
        if (!d) return -1;
    return peak;
}
static_assert(round_order_peak(ROUND_ORDER_AVX2_W128, 1) == 16);

}  // namespace vesk

VESK_NAMESPACE_BEGIN

static_assert(VESK_ISA_LEVEL >= 1, "the AVX2 round is built for AVX2");

VESK_ALWAYS_INLINE __m256i blend_halves(__m256i low_from, __m256i high_from) {
    return _mm256_castps_si256(
        _mm256_blend_ps(_mm256_castsi256_ps(low_from), _mm256_castsi256_ps(high_from), 0xf0));
}

// --- the steps shared by both W128 AVX2 rounds -------------------------------------------

// Term `Term` (TE + p or TO + p) from the registers at the start of the round. The AND
// comes first and the two XORs follow it one after the other, so that the term needs a
// single register of its own while it is formed; the complement comes last.
template <int Term>
VESK_ALWAYS_INLINE __m256i pattern_term_avx2_w128(const __m256i (&g)[12], __m256i ones) {
    constexpr int p = Term % 6, odd = Term / 6;
    constexpr auto reg = [](int q) { return 2 * (q % 6) + odd; };
    __m256i t = _mm256_and_si256(g[reg(p + 1)], g[reg(p + 3)]);
    t = _mm256_xor_si256(t, g[reg(p)]);
    t = _mm256_xor_si256(t, g[reg(p + 2)]);
    if constexpr (term_is_complemented(p)) t = _mm256_xor_si256(t, ones);
    return t;
}

// Row k's terms of columns 0 and 1 (X, from the E terms) or 2 and 3 (Y, from the O
// terms), one 128-bit term per column: X = (T(0, a0), T(1, a1)), Y = (T(2, a2), T(3, a3)).
template <int K>
VESK_ALWAYS_INLINE __m256i select_x_avx2_w128(const __m256i (&term)[12]) {
    constexpr const int* a = TERM_ASSIGNMENT[K];
    return blend_halves(term[round_steps_w128::TE + a[0]], term[round_steps_w128::TE + a[1]]);
}

template <int K>
VESK_ALWAYS_INLINE __m256i select_y_avx2_w128(const __m256i (&term)[12]) {
    constexpr const int* a = TERM_ASSIGNMENT[K];
    return blend_halves(term[round_steps_w128::TO + a[2]], term[round_steps_w128::TO + a[3]]);
}

// The values of one round between its steps.
struct round_values_avx2_w128 {
    __m256i term[12];  // TE0..TE5, TO0..TO5
    __m256i x[6], y[6];
    __m256i next[12];  // the new G0..G11
};

template <int Step, class Finish>
VESK_ALWAYS_INLINE void round_step_avx2_w128(const __m256i (&g)[12], round_values_avx2_w128& v,
                                             __m256i ones, Finish& finish) {
    using namespace round_steps_w128;
    if constexpr (Step < SELECT_X)
        v.term[Step] = pattern_term_avx2_w128<Step>(g, ones);
    else if constexpr (Step < SELECT_Y)
        v.x[Step - SELECT_X] = select_x_avx2_w128<Step - SELECT_X>(v.term);
    else if constexpr (Step < FINISH)
        v.y[Step - SELECT_Y] = select_y_avx2_w128<Step - SELECT_Y>(v.term);
    else
        finish.template operator()<Step - FINISH>(v.x[Step - FINISH], v.y[Step - FINISH], v.next);
}

template <std::size_t... J>
VESK_ALWAYS_INLINE void copy_registers(__m256i* dst, const __m256i* src,
                                       std::index_sequence<J...>) {
    ((dst[J] = src[J]), ...);
}

// One round in the order `Order`. `finish.template operator()<k>(x, y, next)` turns row
// k's two blends into next[2k] and next[2k + 1]: the part in which the two rounds differ.
template <const round_order_w128& Order, class Finish, std::size_t... I>
VESK_ALWAYS_INLINE void run_round_avx2_w128(__m256i (&g)[12], __m256i ones, Finish& finish,
                                            std::index_sequence<I...>) {
    round_values_avx2_w128 v;
    (round_step_avx2_w128<Order[I]>(g, v, ones, finish), ...);
    copy_registers(g, v.next, std::make_index_sequence<12>{});
}

// --- the round of vesk_w128_avx2 ---------------------------------------------------------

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
    const auto* counts = reinterpret_cast<const __m256i*>(ROTATION_COUNTS_AVX2_W128.data());
    const __m256i left = _mm256_sllv_epi64(exchange_halves<ROTATION_EXCHANGES[J].left>(x),
                                           _mm256_load_si256(counts + 2 * J));
    const __m256i right = _mm256_srlv_epi64(exchange_halves<ROTATION_EXCHANGES[J].right>(x),
                                            _mm256_load_si256(counts + 2 * J + 1));
    return _mm256_or_si256(left, right);
}

// Column mix with one exchange of halves per row, rotation and round constant.
struct finish_avx2_w128 {
    const avx2_row* rc;

    template <int K>
    VESK_ALWAYS_INLINE void operator()(__m256i x, __m256i y, __m256i (&next)[12]) const {
        const __m256i z = _mm256_xor_si256(x, y);
        const __m256i w = _mm256_permute2x128_si256(z, z, 0x01);
        next[2 * K] = rotate_pair<2 * K>(_mm256_xor_si256(y, w));
        next[2 * K + 1] = rotate_pair<2 * K + 1>(_mm256_xor_si256(x, w));
        if constexpr (K == 5)
            next[11] = _mm256_xor_si256(next[11],
                                        _mm256_load_si256(reinterpret_cast<const __m256i*>(rc)));
    }
};

VESK_ALWAYS_INLINE void vector_round_avx2_w128(__m256i (&g)[12], __m256i ones, const avx2_row* rc) {
    finish_avx2_w128 finish{rc};
    run_round_avx2_w128<ROUND_ORDER_AVX2_W128>(g, ones, finish,
                                               std::make_index_sequence<round_steps_w128::COUNT>{});
}

// The 40 rounds on G0..G11: a pointer walks VESK_RC32 one row per round.
VESK_ALWAYS_INLINE void permute_registers_avx2_w128(__m256i (&g)[12], __m256i ones) {
    const avx2_row* const end = VESK_RC32<W128>.data() + VESK_RC32<W128>.size();
    const avx2_row* rc = VESK_RC32<W128>.data();
#pragma GCC unroll 1
    do {
        vector_round_avx2_w128(g, ones, rc);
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
