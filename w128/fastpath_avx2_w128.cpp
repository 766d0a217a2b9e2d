// The AVX2 one-shot of vesk_w128: a whole message from the initial state to the digest.
//
// The state stays in the twelve registers of the lane_pair layout from the first block to
// the last: whole blocks are XORed in straight from the caller's memory, and a partial
// last block is copied byte-exactly into a 0xFF-filled block on the stack (the padding
// rule), so nothing at or after data + len is read. The state then goes once into a local
// context with an empty buffer, and the accelerated final runs the bare permutation and
// writes the digest.
#include <cstring>

#include "i2_w128.hpp"
#include "round_avx2_i2_w128.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {

void avx2_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                           uint8_t* digest) {
    const uint64_t nblocks = len >> 7, tail = len & 127;
    vesk_w128_hash_ctx local;
    std::memset(&local, 0, sizeof local);
    local.state[46] = length_word;  // low half of lane 23

    __m256i g[12];
    load_rows_avx2(local.state, g);
    for (uint64_t i = 0; i < nblocks; ++i) block_step_i2_avx2(g, data + 128 * i);
    if (tail != 0) {
        alignas(32) uint8_t block[128];
        const __m256i ones = all_ones_avx2();
        for (int j = 0; j < 4; ++j) store_row_avx2(block + 32 * j, ones);
        std::memcpy(block, data + 128 * nblocks, tail);
        block_step_i2_avx2(g, block);
    }
    store_rows_avx2(local.state, g);
    vesk_hash_final_i2(&local, digest);
}

}  // namespace w128
VESK_NAMESPACE_END
