// The engine's own W128 kernels on AVX-512 (stream_avx512_w128.cpp), one copy for AVX-512
// F, VL, BW and DQ and one with VBMI2 beside them, each entered only where the engine's
// probe found its instruction set. Both have the contracts of the libraries' kernels:
// the context at any address, the data at any alignment, nblocks >= 1 whole 128-byte
// blocks, buf and buf_len neither read nor written.
#pragma once

#include <cstdint>

#include "vesk_isa.hpp"
#include "vesk_types.h"

namespace vesk {
VESK_INLINE_IF_AVX512 namespace avx512 {
namespace engine {
void permute_w128(vesk_w128_hash_ctx* ctx);
void absorb_blocks_w128(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks);
}  // namespace engine
}  // namespace avx512
VESK_INLINE_IF_AVX512VBMI2 namespace avx512vbmi2 {
namespace engine {
void permute_w128(vesk_w128_hash_ctx* ctx);
void absorb_blocks_w128(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks);
}  // namespace engine
}  // namespace avx512vbmi2
}  // namespace vesk
