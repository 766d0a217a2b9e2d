// The accelerated family. Built for AVX2; entered only on a processor that has it.
//
// W64: the multi-path library's block-wise absorb and final, which choose between its
// AVX-512 and AVX2 kernels on every call from its probe's one answer; every processor
// with AVX2 streams W64 here.
//
// W128, for processors with AVX2 and without AVX-512 (the AVX-512 families have engines of
// their own): the permutation of vesk_w128_avx2 (avx2/round_avx2_w128.hpp), whose rotation
// takes two half exchanges and one shift pair per register, in place of the multi-path
// library's AVX2 round, which forms both rotations of every lane and blends them. Measured
// with vesk_kernel_bench (W128Avx2/absorb16KiB) on an Intel Xeon (Skylake-SP), the former
// absorbs in about 0.75 of the latter's time, and the one-shot below, the stream in one
// call, runs 1.24 to 1.40 times as fast as the library's AVX2 one-shot at every length
// from 0 to 4 KiB (EngineW128Avx2OneShot).
#include <cstring>

#include "engine.hpp"
#include "i2_w64.hpp"
#include "round_avx2_w128.hpp"
#include "vesk_avx2.hpp"
#include "vesk_record.hpp"
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN
namespace engine {
namespace {

void init_w64(::vesk_engine::hash_context* ctx, uint64_t length_word) {
    hash_init<W64>(&ctx->w64, length_word);
}
void absorb_w64(::vesk_engine::hash_context* ctx, const uint8_t* data, uint64_t len) {
    w64::vesk_hash_absorb_i2(&ctx->w64, data, len);
}
void final_w64(::vesk_engine::hash_context* ctx, uint8_t* digest) {
    w64::vesk_hash_final_i2(&ctx->w64, digest);
}

void init_w128(::vesk_engine::hash_context* ctx, uint64_t length_word) {
    hash_init<W128>(&ctx->w128, length_word);
}
void block_step_w128(vesk_w128_hash_ctx* ctx, const uint8_t* block) {
    vesk_absorb_blocks_avx2(ctx, block, 1);
}
void absorb_w128(::vesk_engine::hash_context* ctx, const uint8_t* data, uint64_t len) {
    absorb_blockwise<W128>(
        &ctx->w128, data, len, block_step_w128,
        [](vesk_w128_hash_ctx* c, const uint8_t* blocks, uint64_t nblocks) {
            vesk_absorb_blocks_avx2(c, blocks, nblocks);
        });
}
void final_w128(::vesk_engine::hash_context* ctx, uint8_t* digest) {
    vesk_w128_hash_ctx* c = &ctx->w128;
    if (const uint64_t n = load_buf_len(c); n != 0) {
        uint8_t block[VESK_W128_BLOCK_BYTES];
        std::memcpy(block, buf_bytes(c), n);
        std::memset(block + n, 0xFF, sizeof block - n);
        block_step_w128(c, block);
        store_buf_len(c, 0);
    }
    permute_state_avx2_w128(state_words(c));
    std::memcpy(digest, state_bytes(c), VESK_W128_DIGEST_BYTES);
}
void oneshot_w128(const uint8_t* data, uint64_t len, uint8_t* digest) {
    ::vesk_engine::hash_context ctx;
    init_w128(&ctx, len << 3);
    absorb_w128(&ctx, data, len);
    final_w128(&ctx, digest);
}
}  // namespace

// The W64 one-shot is the library's vesk_hash_i2, with its short paths for small messages.
const ::vesk_engine::hash_engine accelerated_w64 = {
    VESK_W64_DIGEST_BITS, VESK_W64_DIGEST_BYTES, init_w64, absorb_w64, final_w64,
    w64::hash_i2_oneshot};
const ::vesk_engine::hash_engine accelerated_w128 = {
    VESK_W128_DIGEST_BITS, VESK_W128_DIGEST_BYTES, init_w128, absorb_w128, final_w128,
    oneshot_w128};

}  // namespace engine
VESK_NAMESPACE_END
