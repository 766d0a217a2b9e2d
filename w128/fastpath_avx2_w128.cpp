// avx2_hash_i2_fastpath: the one-shot of vesk_w128 on its AVX2 kernels. The state is held
// in G0..G11 (round_avx2_i2_w128.hpp) from the first block to the padded last one; whole
// blocks are read where the caller keeps them, and only the tail is copied, byte by byte
// exactly, into a block on the stack that is 0xFF everywhere else. The state then goes to
// a local context, once, for vesk_hash_final_i2: with an empty buffer it adds the bare
// permutation and writes the digest.
#include <cstring>

#include "i2_w128.hpp"
#include "round_avx2_i2_w128.hpp"
#include "vesk_record.hpp"
#include "vesk_width.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {

void avx2_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                           uint8_t* digest) {
    const uint64_t nblocks = len >> 7, tail = len & 127;

    vesk_w128_hash_ctx local;  // 16-byte aligned by its type; buf_len stays 0
    std::memset(&local, 0, sizeof local);
    std::memcpy(state_bytes(&local) + 8 * layout<W128>::length_word_index, &length_word, 8);

    __m256i g[12];
    load_rows_avx2(state_bytes(&local), g);
    for (uint64_t i = 0; i < nblocks; ++i) block_step_i2_avx2(g, data + 128 * i);
    if (tail != 0) {
        alignas(32) uint8_t last[128];
        const __m256i ones = all_ones_avx2();
        for (int j = 0; j < 4; ++j) store_row_avx2(last + 32 * j, ones);
        std::memcpy(last, data + 128 * nblocks, tail);
        block_step_i2_avx2(g, last);
    }
    store_rows_avx2(state_bytes(&local), g);
    vesk_hash_final_i2(&local, digest);
}

}  // namespace w128
VESK_NAMESPACE_END
