// W128 multi-block absorber on AVX2 registers (layout and round in kernel_w128.hpp).
//
// The state stays in G0..G11 from the first block to the last. Per block the capacity
// G4..G11 is saved to a 32-byte-aligned area of this frame, the 40 rounds run, the 128
// message bytes are XORed into G0..G3 straight from the caller's memory (the message
// enters after the permutation) and the saved capacity is XORed back into G4..G11.
#include "kernel_w128.hpp"

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "vesk_avx2.hpp"

namespace vesk {
namespace {

// g[J] ^= the 32-byte values at src, read unaligned.
template <std::size_t... J>
VESK_ALWAYS_INLINE void xor_registers(__m256i* g, const void* src, std::index_sequence<J...>) {
    const auto* p = static_cast<const __m256i*>(src);
    ((g[J] = _mm256_xor_si256(g[J], _mm256_loadu_si256(p + J))), ...);
}

}  // namespace

void vesk_absorb_blocks_avx2(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    if (nblocks == 0) return;
    const uint8_t* const end = data + 128 * nblocks;
    const __m256i ones = all_ones_avx2();
    __m256i g[12];
    load_state_avx2(ctx->state, g);
    do {
        alignas(32) __m256i saved[8];
        copy_registers(saved, g + 4, std::make_index_sequence<8>{});
        permute_registers_avx2(g, ones);
        xor_registers(g, data, std::make_index_sequence<4>{});       // xor_rate
        xor_registers(g + 4, saved, std::make_index_sequence<8>{});  // feed_forward
        data += 128;
    } while (data != end);
    store_state_avx2(ctx->state, g);
}

}  // namespace vesk
