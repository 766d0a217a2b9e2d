// The AVX2 round and permutation of vesk_w128's accelerated path, expanded inline by the
// files built for AVX2 that use them: the multi-block absorber (kernel_avx2_w128.cpp), the
// one-shot fast path (fastpath_avx2_w128.cpp) and the block and final steps
// (i2_path_w128.cpp).
//
// Register layout (lane_pair), as in avx2/round_avx2_w128.hpp: G0..G11 are the 32-byte
// pieces of the 384-byte state, Gj = (lane 2j low, lane 2j high, lane 2j+1 low, lane 2j+1
// high); row k is G(2k) (columns 0, 1) and G(2k+1) (columns 2, 3).
//
// A round takes its terms and term selection from avx2/round_avx2_w128.hpp (X, Y of each
// output row) and goes on with steps of its own:
//   mix     X' and Y' are X and Y with their 128-bit halves exchanged (vperm2i128 0x01);
//           G(2k) = Y ^ X' ^ Y', G(2k+1) = X ^ X' ^ Y'.
//   rotate  with xs = x with the 64-bit halves of each lane exchanged (vpshufd 0x4e):
//             short  (x << S) | (xs >> (64 - S))           lanes rotating by 1..63
//             long   (xs << (S - 64)) | (x >> (128 - S))   lanes rotating by 65..127
//           A register whose lanes are both short or both long takes that form; a mixed
//           one computes both and picks the long form in the lane that needs it with
//           vpblendvb and a lane mask. A count outside 0..63 shifts in zeros, and lands
//           only in the lane of the form that is not picked.
//   const   lane 23 ^= RC_W128[r]: a zero register takes the 16 bytes of the entry as
//           its upper half (vinserti128) and is XORed into G11.
//
// The tables are inline variables: one copy per library.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "avx2_vector.hpp"
#include "round_avx2_w128.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

namespace vesk {

// The four count vectors of register j, each lane's value in both of its elements:
// S, 64 - S, 128 - S and S - 64, with S = SIGMA[2j] (lower lane), SIGMA[2j + 1] (upper).
enum rotation_count_avx2_i2 { I2_S = 0, I2_64_MINUS_S = 1, I2_128_MINUS_S = 2, I2_S_MINUS_64 = 3 };

inline constexpr std::array<std::array<avx2_row, 4>, 12> ROTATION_COUNTS_AVX2_I2_W128 = [] {
    std::array<std::array<avx2_row, 4>, 12> t{};
    for (std::size_t j = 0; j < 12; ++j)
        for (std::size_t lane = 0; lane < 2; ++lane) {
            const int64_t s = SIGMA[2 * j + lane];
            const int64_t v[4] = {s, 64 - s, 128 - s, s - 64};
            for (std::size_t f = 0; f < 4; ++f)
                t[j][f].w[2 * lane] = t[j][f].w[2 * lane + 1] = static_cast<uint64_t>(v[f]);
        }
    return t;
}();

// Byte-select masks of vpblendvb: the long form in the upper lane, or in the lower lane.
inline constexpr avx2_row UPPER_LANE_MASK_AVX2_I2 = {{0, 0, ~uint64_t{0}, ~uint64_t{0}}};
inline constexpr avx2_row LOWER_LANE_MASK_AVX2_I2 = {{~uint64_t{0}, ~uint64_t{0}, 0, 0}};

enum class rotation_form { short_form, long_form, mixed_upper_long, mixed_lower_long };

inline constexpr std::array<rotation_form, 12> ROTATION_FORMS_AVX2_I2 = [] {
    std::array<rotation_form, 12> t{};
    for (std::size_t j = 0; j < 12; ++j) {
        const bool lo_long = SIGMA[2 * j] >= 64, hi_long = SIGMA[2 * j + 1] >= 64;
        t[j] = lo_long == hi_long ? (lo_long ? rotation_form::long_form : rotation_form::short_form)
               : hi_long          ? rotation_form::mixed_upper_long
                                  : rotation_form::mixed_lower_long;
    }
    return t;
}();

static_assert(ROTATION_COUNTS_AVX2_I2_W128[1][I2_64_MINUS_S].w[0] == 9 &&
              ROTATION_COUNTS_AVX2_I2_W128[1][I2_64_MINUS_S].w[2] == static_cast<uint64_t>(-54) &&
              ROTATION_COUNTS_AVX2_I2_W128[11][I2_128_MINUS_S].w[3] == 1 &&
              ROTATION_COUNTS_AVX2_I2_W128[11][I2_S_MINUS_64].w[0] == static_cast<uint64_t>(-20));
static_assert(ROTATION_FORMS_AVX2_I2[0] == rotation_form::short_form &&
              ROTATION_FORMS_AVX2_I2[1] == rotation_form::mixed_upper_long &&
              ROTATION_FORMS_AVX2_I2[3] == rotation_form::mixed_lower_long &&
              ROTATION_FORMS_AVX2_I2[5] == rotation_form::mixed_lower_long &&
              ROTATION_FORMS_AVX2_I2[6] == rotation_form::long_form &&
              ROTATION_FORMS_AVX2_I2[7] == rotation_form::mixed_upper_long &&
              ROTATION_FORMS_AVX2_I2[9] == rotation_form::mixed_lower_long &&
              ROTATION_FORMS_AVX2_I2[10] == rotation_form::long_form &&
              ROTATION_FORMS_AVX2_I2[11] == rotation_form::mixed_upper_long);

}  // namespace vesk

VESK_NAMESPACE_BEGIN
namespace w128 {

template <int J, int F>
VESK_ALWAYS_INLINE __m256i rotation_count_i2(void) {
    return table_row_avx2(ROTATION_COUNTS_AVX2_I2_W128[J][F]);
}

// Gj rotated lane by lane by SIGMA[2j] and SIGMA[2j + 1] within 128 bits.
template <int J>
VESK_ALWAYS_INLINE __m256i rotate_pair_i2(__m256i x) {
    constexpr rotation_form form = ROTATION_FORMS_AVX2_I2[J];
    const __m256i xs = swap_pairs_avx2(x);
    auto short_form = [&] {
        return _mm256_or_si256(_mm256_sllv_epi64(x, rotation_count_i2<J, I2_S>()),
                               _mm256_srlv_epi64(xs, rotation_count_i2<J, I2_64_MINUS_S>()));
    };
    auto long_form = [&] {
        return _mm256_or_si256(_mm256_sllv_epi64(xs, rotation_count_i2<J, I2_S_MINUS_64>()),
                               _mm256_srlv_epi64(x, rotation_count_i2<J, I2_128_MINUS_S>()));
    };
    if constexpr (form == rotation_form::short_form)
        return short_form();
    else if constexpr (form == rotation_form::long_form)
        return long_form();
    else
        return _mm256_blendv_epi8(short_form(), long_form(),
                                  table_row_avx2(form == rotation_form::mixed_upper_long
                                                     ? UPPER_LANE_MASK_AVX2_I2
                                                     : LOWER_LANE_MASK_AVX2_I2));
}

// Column mix with two exchanges of halves per row, rotations and round constant.
struct finish_avx2_i2_w128 {
    const rc128* rc;

    template <int K>
    VESK_ALWAYS_INLINE void operator()(__m256i x, __m256i y, __m256i (&next)[12]) const {
        const __m256i xh = _mm256_permute2x128_si256(x, x, 0x01);
        const __m256i yh = _mm256_permute2x128_si256(y, y, 0x01);
        next[2 * K] = rotate_pair_i2<2 * K>(_mm256_xor_si256(_mm256_xor_si256(y, xh), yh));
        next[2 * K + 1] = rotate_pair_i2<2 * K + 1>(_mm256_xor_si256(_mm256_xor_si256(x, yh), xh));
        if constexpr (K == 5) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rc));
            next[11] = _mm256_xor_si256(next[11],
                                        _mm256_inserti128_si256(_mm256_setzero_si256(), c, 1));
        }
    }
};

// The 40 rounds on G0..G11: a pointer walks RC_W128 one 16-byte entry per round.
VESK_ALWAYS_INLINE void permutation_i2_avx2(__m256i (&g)[12]) {
    const __m256i ones = all_ones_avx2();
    const rc128* const end = RC_W128.data() + RC_W128.size();
    const rc128* rc = RC_W128.data();
#pragma GCC unroll 1
    do {
        finish_avx2_i2_w128 finish{rc};
        run_round_avx2_w128<ROUND_ORDER_AVX2_W128>(
            g, ones, finish, std::make_index_sequence<round_steps_w128::COUNT>{});
    } while (++rc != end);
}

// state := the permutation of state (384 bytes, any alignment).
VESK_ALWAYS_INLINE void permutation_i2_avx2(uint64_t* state) {
    __m256i g[12];
    load_rows_avx2(state, g);
    permutation_i2_avx2(g);
    store_rows_avx2(state, g);
}

// The block step on registers: capacity G4..G11 saved, 40 rounds, saved capacity XORed
// back, then the 128 bytes at block (any alignment) XORed into G0..G3.
VESK_ALWAYS_INLINE void block_step_i2_avx2(__m256i (&g)[12], const uint8_t* block) {
    __m256i saved[8];
    copy_registers(saved, g + 4, std::make_index_sequence<8>{});
    permutation_i2_avx2(g);
    xor_rows_avx2<4, 8>(g, saved);  // feed_forward
    xor_rows_avx2<0, 4>(g, block);  // xor_rate
}

}  // namespace w128
VESK_NAMESPACE_END
