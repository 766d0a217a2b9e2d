// The constant rows of vesk_w64's vector kernels, AVX2 and AVX-512 alike. They are the
// rows of the AVX2 library's W64 kernel (round_avx2_w64.hpp) under this library's names,
// one table each, not copies.
//   RC_AVX512_W64         24 rows (0, 0, 0, RC[r]): XORed into R5 in round r.
//   ROTATION_COUNTS_W64   6 rows L_k, element c = SIGMA_W64[4k + c]: the left counts.
#pragma once

#include "round_avx2_w64.hpp"

namespace vesk {

inline constexpr const auto& RC_AVX512_W64 = VESK_RC32<W64>;
inline constexpr const auto& ROTATION_COUNTS_W64 = ROTL_COUNTS_AVX2_W64;

}  // namespace vesk
