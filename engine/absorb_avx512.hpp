// The engine's own AVX-512 kernel (absorb_avx512_w128.cpp), entered only after the
// accelerated path's probe has chosen its AVX-512 kernels.
#pragma once

#include <cstdint>

#include "vesk_isa.hpp"
#include "vesk_types.h"

namespace vesk {
VESK_INLINE_IF_AVX512 namespace avx512 {
namespace engine {
// nblocks >= 1 whole 128-byte blocks at data (any alignment) into ctx's state.
void absorb_blocks_w128(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks);
}  // namespace engine
}  // namespace avx512
}  // namespace vesk
