// The accelerated path of vesk_w64 around its kernels: the kernel choice, the dispatching
// permutation, the block step and final on a context, the block-wise absorb, and the two
// exports that run on it, vesk_hash_i2 and Morvane.
//
// Built for AVX2. The AVX-512 kernels (vesk::avx512::w64) are entered only after
// cpu_has_avx512() has answered 1, so no AVX-512 instruction runs on a processor without.
#include <atomic>
#include <cstring>

#include "cpu_probe.hpp"
#include "i2_w64.hpp"
#include "vesk_i2.h"
#include "vesk_morvane.h"
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN
namespace w64 {

constinit std::atomic<int> cached{-1};

int cpu_has_avx512() { return probe_avx512(cached); }

void permutation_i2(uint64_t* state) {
    if (cpu_has_avx512())
        avx512::w64::permutation_i2_avx512(state);
    else
        permutation_i2_avx2(state);
}

void xor_rate(vesk_w64_hash_ctx* ctx, const uint8_t* block) { vesk::xor_rate<W64>(ctx, block); }

// The block is read only after the permutation, so it may be the context's own buf.
void hash_process_block_i2(vesk_w64_hash_ctx* ctx, const uint8_t* block) {
    uint64_t capacity[16];
    std::memcpy(capacity, ctx->state + 8, sizeof capacity);
    permutation_i2(ctx->state);
    for (int i = 0; i < 16; ++i) ctx->state[8 + i] ^= capacity[i];  // feed_forward
    xor_rate(ctx, block);
}

void vesk_hash_absorb_i2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t len) {
    absorb_blockwise<W64>(ctx, data, len, hash_process_block_i2,
                          [](vesk_w64_hash_ctx* c, const uint8_t* blocks, uint64_t nblocks) {
                              if (cpu_has_avx512())
                                  avx512::w64::avx512_process_full_blocks_i2(c, blocks, nblocks);
                              else
                                  avx2_process_full_blocks_i2(c, blocks, nblocks);
                          });
}

void vesk_hash_final_i2(vesk_w64_hash_ctx* ctx, uint8_t* digest) {
    if (ctx->buf_len != 0) {
        uint8_t block[64];
        pad_rate<W64>(ctx, block);
        hash_process_block_i2(ctx, block);
        ctx->buf_len = 0;
    }
    permutation_i2(ctx->state);
    squeeze_rate<W64>(ctx, digest);
}

static void hash_i2(const uint8_t* data, uint64_t len, uint8_t* digest) {
    const uint64_t length_word = len << 3;
    if (cpu_has_avx512())
        avx512::w64::avx512_hash_i2_fastpath(data, len, length_word, digest);
    else
        avx2_hash_i2_fastpath(data, len, length_word, digest);
}

struct i2_ops {
    static void absorb(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t len) {
        vesk_hash_absorb_i2(ctx, data, len);
    }
    static void final(vesk_w64_hash_ctx* ctx, uint8_t* digest) { vesk_hash_final_i2(ctx, digest); }
};

}  // namespace w64
VESK_NAMESPACE_END

extern "C" {

void vesk_hash_i2(const void* data, uint64_t len, uint8_t* digest) {
    vesk::w64::hash_i2(static_cast<const uint8_t*>(data), len, digest);
}

int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    return vesk::morvane<vesk::W64, vesk::w64::i2_ops, vesk::w64::hash_i2>(digest_bits, data,
                                                                         data_bits, digest);
}
}
