// Internal interface of the AVX2 kernels of vesk_w64_avx2 and vesk_w128_avx2 (not
// exported). They are built for AVX2 and live in vesk::avx2; both widths share the names
// and are told apart by the context type.
//
// Every multi-block absorber has the same contract: nblocks >= 1 whole blocks are read in
// place from data (any alignment), the state is loaded once and stored once per call, and
// buf and buf_len are neither read nor written.
#pragma once

#include <cstdint>

#include "vesk_isa.hpp"
#include "vesk_types.h"

namespace vesk {
VESK_INLINE_IF_AVX2 namespace avx2 {

// W64: state := permutation(state). Only the 192 state bytes are touched.
void vesk_permute_avx2(vesk_w64_hash_ctx* ctx);

// W64 and W128: nblocks block steps on consecutive blocks at data.
void vesk_absorb_blocks_avx2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks);
void vesk_absorb_blocks_avx2(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks);

// The W128 permutation has no function of its own in the library: it is expanded inline
// where it is used, from round_avx2_w128.hpp. Tests reach it through this entry, which is
// built only into the test program.
void vesk_permute_avx2_for_tests(vesk_w128_hash_ctx* ctx);

}  // namespace avx2
}  // namespace vesk
