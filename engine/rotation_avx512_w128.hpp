// The engine's W128 permutation on AVX-512: the round of round_avx512_w128.hpp (six
// 512-bit rows, row k in Rk, the 128-bit slot c of a row being the lane of column c) up to
// its column mix, and a shorter rotation after it.
//
// Rotation of a lane (lo, hi) by s, with t = s mod 64 (never 0: no amount is 0 or 64):
//   up    the lane with its halves exchanged where s >= 64, as it is elsewhere;
//   down  the lane with its halves exchanged where s < 64, as it is elsewhere;
//   new   (up << t) | (down >> (64 - t)), element by element.
// Both exchanges are one vpermilpd each, with an immediate that picks per slot (both are
// taken from the mixed row, so they start together), and the shift pair is two variable
// shifts and an OR, or with AVX-512 VBMI2 one vpshldvq (the upper half of up:down shifted
// left by t). The library's round forms both the short and the long rotation in every
// slot and merges them: four shifts, two ORs and a merge, all behind one exchange.
//
// Per round here: 6 AND + 6 ternary logic (terms), 18 blends, 12 slot shuffles and
// 12 XOR (selection, mix), 12 exchanges and 12 shifts + 6 OR (or 6 vpshldvq), 1 XOR for
// the constant: 85 operations (73 with VBMI2), against the library's 103.
//
// Built for AVX-512 F, VL, BW and DQ (vesk::avx512) and once more with VBMI2
// (vesk::avx512vbmi2); each object runs only where the engine's probe found its set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "round_avx512_w128.hpp"
#include "tables_w128.hpp"
#include "vesk_tables.hpp"

namespace vesk {

// Count vectors of row r: t = SIGMA[4r + c] mod 64 in both elements of slot c (index 0)
// and 64 - t (index 1).
inline constexpr std::array<std::array<avx512_row, 2>, 6> HALF_ROTATION_COUNTS_AVX512_W128 = [] {
    std::array<std::array<avx512_row, 2>, 6> t{};
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            const uint64_t s = static_cast<uint64_t>(SIGMA[4 * r + c] % 64);
            t[r][0].w[2 * c] = t[r][0].w[2 * c + 1] = s;
            t[r][1].w[2 * c] = t[r][1].w[2 * c + 1] = 64 - s;
        }
    return t;
}();
static_assert(HALF_ROTATION_COUNTS_AVX512_W128[0][0].w[6] == 54 &&
              HALF_ROTATION_COUNTS_AVX512_W128[0][1].w[7] == 10 &&
              HALF_ROTATION_COUNTS_AVX512_W128[5][0].w[7] == 63 &&
              HALF_ROTATION_COUNTS_AVX512_W128[5][1].w[6] == 1);

// vpermilpd immediates: bit e picks, for element e, the low (0) or high (1) element of
// its slot. 0xaa keeps every slot as it is, 0x55 exchanges every slot's halves; XOR with
// a row's rotation mask (both bits of each slot rotating by 64 or more) exchanges those.
inline constexpr int KEEP_HALVES = 0xaa;
inline constexpr int EXCHANGE_HALVES = 0x55;

}  // namespace vesk

VESK_NAMESPACE_BEGIN
namespace w128 {

template <int Imm>
VESK_ALWAYS_INLINE __m512i exchanged_halves(__m512i x) {
    if constexpr (Imm == KEEP_HALVES)
        return x;
    else
        return _mm512_castpd_si512(_mm512_permute_pd(_mm512_castsi512_pd(x), Imm));
}

template <int K>
VESK_ALWAYS_INLINE __m512i half_exchange_rotated_row(__m512i x) {
    constexpr int mask = ROTATION_MASKS_W128[K];
    const __m512i up = exchanged_halves<KEEP_HALVES ^ mask>(x);
    const __m512i down = exchanged_halves<EXCHANGE_HALVES ^ mask>(x);
    const __m512i t = table_row_avx512(HALF_ROTATION_COUNTS_AVX512_W128[K][0]);
#if defined(__AVX512VBMI2__)
    return _mm512_shldv_epi64(up, down, t);
#else
    const __m512i u = table_row_avx512(HALF_ROTATION_COUNTS_AVX512_W128[K][1]);
    return _mm512_or_si512(_mm512_sllv_epi64(up, t), _mm512_srlv_epi64(down, u));
#endif
}

template <std::size_t... J>
VESK_ALWAYS_INLINE void half_exchange_round_w128(rows_avx512_w128& r, __m512i rc,
                                                 std::index_sequence<J...>) {
    rows_avx512_w128 t;
    terms_avx512_w128<round_input::rows>(r, t, std::make_index_sequence<6>{});
    ((r[ROW_ORDER_W128[J]] = half_exchange_rotated_row<ROW_ORDER_W128[J]>(
          column_mix_avx512_w128(selected_terms_avx512_w128<ROW_ORDER_W128[J]>(t)))),
     ...);
    r[5] = _mm512_xor_si512(r[5], rc);
}

// The 40 rounds on r, two a pass. On an Intel Xeon (Skylake-SP), one, two, four and all
// forty rounds a pass ran within 3 % of each other, inside the noise of a shared machine;
// two keeps the code small and the moves of the rows between registers at the jump few.
VESK_ALWAYS_INLINE void half_exchange_permute_w128(rows_avx512_w128& r) {
    const avx512_row* rc = RC_AVX512.data();
    const avx512_row* const end = rc + RC_AVX512.size();
    do {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (half_exchange_round_w128(r, table_row_avx512(rc[I]), std::make_index_sequence<6>{}),
             ...);
        }(std::make_index_sequence<2>{});
        rc += 2;
    } while (rc != end);
}

// The block step on rows: save the capacity, permute, feed it forward, then the block
// (128 bytes at p, any alignment) into the rate.
VESK_ALWAYS_INLINE void half_exchange_block_step_w128(rows_avx512_w128& r, const uint8_t* p) {
    const __m512i c2 = r[2], c3 = r[3], c4 = r[4], c5 = r[5];
    half_exchange_permute_w128(r);
    r[2] = _mm512_xor_si512(r[2], c2);
    r[3] = _mm512_xor_si512(r[3], c3);
    r[4] = _mm512_xor_si512(r[4], c4);
    r[5] = _mm512_xor_si512(r[5], c5);
    xor_block_rows_avx512_w128(r, whole_block_avx512_w128{p});
}

}  // namespace w128
VESK_NAMESPACE_END
