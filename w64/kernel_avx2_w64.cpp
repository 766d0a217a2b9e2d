// The AVX2 kernels of vesk_w64: the permutation on a state in memory, the multi-block
// absorber and the one-shot fast path. All three run the AVX2 round of the six-row layout
// (round_avx2_w64.hpp, with this library's pair blends) from RC_AVX512_W64 and keep the
// state in the six row registers for a whole permutation, run of blocks or message.
#include <cstring>

#include "i2_w64.hpp"
#include "tables_w64.hpp"
#include "vesk_record.hpp"

VESK_NAMESPACE_BEGIN
namespace w64 {

static_assert(&RC_AVX512_W64 == &VESK_RC32<W64>, "one table of round-constant rows");

void permutation_i2_avx2(uint64_t* state) {
    const __m256i ones = all_ones_avx2();
    __m256i r[6];
    load_rows_avx2(state, r);
    permute_rows_avx2_w64<PAIR_BLENDS_I2_W64>(r, ones);
    store_rows_avx2(state, r);
}

void avx2_process_full_blocks_i2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    if (nblocks == 0) return;
    const __m256i ones = all_ones_avx2();
    const uint8_t* const end = data + 64 * nblocks;
    __m256i r[6];
    load_rows_avx2(state_bytes(ctx), r);
    do {
        block_step_rows_avx2_w64<PAIR_BLENDS_I2_W64>(r, ones, data);
        data += 64;
    } while (data != end);
    store_rows_avx2(state_bytes(ctx), r);
}

// The message from the initial state to the digest in registers: every whole block read
// where it lies, a partial last block copied into a 0xFF-filled block on the stack (the
// padding rule), the bare permutation, rows 0 and 1 stored as the digest.
void avx2_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                           uint8_t* digest) {
    const __m256i ones = all_ones_avx2();
    const __m256i zero = _mm256_setzero_si256();
    __m256i r[6] = {zero, zero, zero, zero, zero,
                    _mm256_set_epi64x(static_cast<long long>(length_word), 0, 0, 0)};
    const uint8_t* const end = data + (len & ~uint64_t{63});
    for (const uint8_t* p = data; p != end; p += 64)
        block_step_rows_avx2_w64<PAIR_BLENDS_I2_W64>(r, ones, p);
    if (const uint64_t tail = len & 63) {
        alignas(32) uint8_t block[64];
        std::memset(block, 0xFF, sizeof block);
        std::memcpy(block, end, tail);
        block_step_rows_avx2_w64<PAIR_BLENDS_I2_W64>(r, ones, block);
    }
    permute_rows_avx2_w64<PAIR_BLENDS_I2_W64>(r, ones);
    store_row_avx2(digest, r[0]);
    store_row_avx2(digest + 32, r[1]);
}

}  // namespace w64
VESK_NAMESPACE_END
