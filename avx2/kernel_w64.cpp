// W64 permutation and multi-block absorber of vesk_w64_avx2 (round in round_avx2_w64.hpp).
// The absorber keeps the six rows in registers from the first block to the last. Neither
// kernel needs the context to be aligned.
#include "round_avx2_w64.hpp"
#include "vesk_record.hpp"
#include "vesk_avx2.hpp"

VESK_NAMESPACE_BEGIN

void vesk_permute_avx2(vesk_w64_hash_ctx* ctx) {
    const __m256i ones = all_ones_avx2();
    __m256i r[6];
    load_rows_avx2(state_bytes(ctx), r);
    permute_rows_avx2_w64(r, ones);
    store_rows_avx2(state_bytes(ctx), r);
}

void vesk_absorb_blocks_avx2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    if (nblocks == 0) return;
    const __m256i ones = all_ones_avx2();
    const uint8_t* const end = data + 64 * nblocks;
    __m256i r[6];
    load_rows_avx2(state_bytes(ctx), r);
    do {
        block_step_rows_avx2_w64(r, ones, data);
        data += 64;
    } while (data != end);
    store_rows_avx2(state_bytes(ctx), r);
}

VESK_NAMESPACE_END
