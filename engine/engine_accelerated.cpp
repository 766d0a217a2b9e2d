// The accelerated family: the multi-path libraries' block-wise absorb and final, which
// choose between their AVX-512 and AVX2 kernels on every call from the probe's one answer.
// Built for AVX2; entered only on a processor that has it.
//
// W128 runs of whole blocks take, on AVX-512, the block loop of the library's AVX-512
// one-shot (absorb_avx512_w128.cpp) instead of its AVX-512 absorber: that loop is the
// faster of the two where they were measured, so a file streams as fast as vesk_hash_i2
// hashes it in memory.
#include "absorb_avx512.hpp"
#include "engine.hpp"
#include "i2_w128.hpp"
#include "i2_w64.hpp"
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
void absorb_w128(::vesk_engine::hash_context* ctx, const uint8_t* data, uint64_t len) {
    absorb_blockwise<W128>(
        &ctx->w128, data, len, w128::hash_process_block_i2,
        [](vesk_w128_hash_ctx* c, const uint8_t* blocks, uint64_t nblocks) {
            if (w128::cpu_has_avx512())
                avx512::engine::absorb_blocks_w128(c, blocks, nblocks);
            else
                w128::avx2_process_full_blocks_i2(c, blocks, nblocks);
        });
}
void final_w128(::vesk_engine::hash_context* ctx, uint8_t* digest) {
    w128::vesk_hash_final_i2(&ctx->w128, digest);
}

}  // namespace

// The one-shots are the libraries' vesk_hash_i2, with its short paths for small messages.
const ::vesk_engine::hash_engine accelerated_w64 = {
    VESK_W64_DIGEST_BITS, VESK_W64_DIGEST_BYTES, init_w64, absorb_w64, final_w64,
    w64::hash_i2_oneshot};
const ::vesk_engine::hash_engine accelerated_w128 = {
    VESK_W128_DIGEST_BITS, VESK_W128_DIGEST_BYTES, init_w128, absorb_w128, final_w128,
    w128::hash_i2_oneshot};

}  // namespace engine
VESK_NAMESPACE_END
