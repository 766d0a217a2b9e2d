// The engine's W128 family on AVX-512: streaming and one-shots on the half-exchange
// permutation (rotation_avx512_w128.hpp). Built twice, for AVX-512 F, VL, BW and DQ
// (vesk::avx512) and with VBMI2 as well (vesk::avx512vbmi2, whose shift pair is one
// vpshldvq); the engine's probe picks one.
#include <cstring>

#include "engine.hpp"
#include "kernels_w128.hpp"
#include "rotation_avx512_w128.hpp"
#include "vesk_record.hpp"
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN
namespace engine {

void permute_w128(vesk_w128_hash_ctx* ctx) {
    w128::rows_avx512_w128 r;
    w128::load_rows_avx512(state_bytes(ctx), r);
    w128::half_exchange_permute_w128(r);
    w128::store_rows_avx512(state_bytes(ctx), r);
}

void absorb_blocks_w128(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    if (nblocks == 0) return;
    w128::rows_avx512_w128 r;
    w128::load_rows_avx512(state_bytes(ctx), r);
    for (const uint8_t* const end = data + nblocks * VESK_W128_BLOCK_BYTES; data != end;
         data += VESK_W128_BLOCK_BYTES)
        w128::half_exchange_block_step_w128(r, data);
    w128::store_rows_avx512(state_bytes(ctx), r);
}

namespace {

void init(::vesk_engine::hash_context* ctx, uint64_t length_word) {
    hash_init<W128>(&ctx->w128, length_word);
}

void block_step(vesk_w128_hash_ctx* ctx, const uint8_t* block) {
    absorb_blocks_w128(ctx, block, 1);
}

void absorb(::vesk_engine::hash_context* ctx, const uint8_t* data, uint64_t len) {
    absorb_blockwise<W128>(&ctx->w128, data, len, block_step, absorb_blocks_w128);
}

// The padded buffer (if any) and the bare permutation, the state in registers from the
// first to the last; the context is left permuted with buf_len 0, as the libraries' final
// leaves it.
void final(::vesk_engine::hash_context* ctx, uint8_t* digest) {
    vesk_w128_hash_ctx* c = &ctx->w128;
    w128::rows_avx512_w128 r;
    w128::load_rows_avx512(state_bytes(c), r);
    if (const uint64_t n = load_buf_len(c); n != 0) {
        uint8_t block[VESK_W128_BLOCK_BYTES];
        std::memcpy(block, buf_bytes(c), n);
        std::memset(block + n, 0xFF, sizeof block - n);
        w128::half_exchange_block_step_w128(r, block);
        store_buf_len(c, 0);
    }
    w128::half_exchange_permute_w128(r);
    w128::store_rows_avx512(state_bytes(c), r);
    _mm512_storeu_si512(digest, r[0]);
    _mm512_storeu_si512(digest + 64, r[1]);
}

// The stream in one call. The library's one-shot saves a round and a half per message (the
// first round of the initial state folded, the last forming the digest rows alone), less
// than this permutation saves: measured with vesk_kernel_bench (EngineW128OneShot) on an
// Intel Xeon (Skylake-SP), this is 1.14 times as fast as vesk_hash_i2 for the empty
// message and 1.18 to 1.40 times from 1 byte to 4 KiB, so no length keeps the library's.
void oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    ::vesk_engine::hash_context ctx;
    init(&ctx, len << 3);
    absorb(&ctx, data, len);
    final(&ctx, digest);
}

}  // namespace

const ::vesk_engine::hash_engine rotation_w128 = {
    VESK_W128_DIGEST_BITS, VESK_W128_DIGEST_BYTES, init, absorb, final, oneshot};

}  // namespace engine
VESK_NAMESPACE_END
