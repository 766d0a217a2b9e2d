// The engine's W128 run of whole blocks on AVX-512: the block loop of the library's AVX-512
// one-shot (round_avx512_w128.hpp), on a context. The state is loaded once, the blocks
// are read where they lie, and the state is stored once, as every multi-block absorber
// does; buf and buf_len are left alone. On processors where the one-shot's loop is faster
// than the library's AVX-512 absorber, streaming a file keeps the one-shot's speed.
#include "absorb_avx512.hpp"
#include "round_avx512_w128.hpp"

VESK_NAMESPACE_BEGIN
namespace engine {

void absorb_blocks_w128(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    w128::rows_avx512_w128 r;
    w128::load_rows_avx512(ctx->state, r);
    for (const uint8_t* const end = data + nblocks * VESK_W128_BLOCK_BYTES; data != end;
         data += VESK_W128_BLOCK_BYTES)
        w128::block_step_rows_avx512_w128(r, w128::whole_block_avx512_w128{data});
    w128::store_rows_avx512(ctx->state, r);
}

}  // namespace engine
VESK_NAMESPACE_END
