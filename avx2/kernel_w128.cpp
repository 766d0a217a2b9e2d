// W128 multi-block absorber of vesk_w128_avx2 (layout and round in round_avx2_w128.hpp).
//
// The state stays in G0..G11 from the first block to the last. Per block the capacity
// G4..G11 is saved to this frame (the rounds need every register), the 40 rounds run, the
// 128 message bytes are XORed into G0..G3 straight from the caller's memory (the message
// enters after the permutation) and the saved capacity is XORed back into G4..G11.
#include <utility>

#include "round_avx2_w128.hpp"
#include "vesk_avx2.hpp"
#include "vesk_record.hpp"

VESK_NAMESPACE_BEGIN

void vesk_absorb_blocks_avx2(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    if (nblocks == 0) return;
    const uint8_t* const end = data + 128 * nblocks;
    uint8_t* const state = state_bytes(ctx);  // the record may lie at any address
    const __m256i ones = all_ones_avx2();
    __m256i g[12];
    load_rows_avx2(state, g);
    do {
        alignas(32) __m256i saved[8];
        [&]<std::size_t... J>(std::index_sequence<J...>) {
            ((saved[J] = g[4 + J]), ...);
        }(std::make_index_sequence<8>{});
        permute_registers_avx2_w128(g, ones);
        xor_rows_avx2<0, 4>(g, data);   // xor_rate
        xor_rows_avx2<4, 8>(g, saved);  // feed_forward
        data += 128;
    } while (data != end);
    store_rows_avx2(state, g);
}

VESK_NAMESPACE_END
