// avx2_process_full_blocks_i2: whole 128-byte blocks read in place from the caller's
// memory, with the state in G0..G11 (round_avx2_i2_w128.hpp) from the first block to the
// last: one load of the state before the run and one store after it.
#include "i2_w128.hpp"
#include "round_avx2_i2_w128.hpp"
#include "vesk_record.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {

void avx2_process_full_blocks_i2(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    if (nblocks == 0) return;
    const uint8_t* const end = data + 128 * nblocks;
    uint8_t* const state = state_bytes(ctx);  // the record may lie at any address
    __m256i g[12];
    load_rows_avx2(state, g);
    do {
        block_step_i2_avx2(g, data);
        data += 128;
    } while (data != end);
    store_rows_avx2(state, g);
}

}  // namespace w128
VESK_NAMESPACE_END
