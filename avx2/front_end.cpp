// Exported interface of the AVX2 libraries, compiled once per width with VESK_WIDTH set
// by the build. Initialisation, the one-shot and Morvane are the shared portable bodies;
// what is particular here is the absorb, which hands runs of whole blocks straight from
// the caller's memory to the multi-block absorber and buffers only the partial blocks at
// either end of a call, and the final, which runs the vector permutation.
#include "vesk_avx2.h"
#include "vesk_avx2.hpp"
#include "vesk_morvane.h"
#include "vesk_stream.hpp"
#if VESK_WIDTH == 128
#include "round_avx2_w128.hpp"
#endif

VESK_NAMESPACE_BEGIN

using W = width_of<VESK_WIDTH>::type;
using ctx_t = W::ctx;

struct avx2_ops {
    static void absorb(ctx_t* ctx, const uint8_t* data, uint64_t len) {
        // A buffer filled by the top-up goes to the absorber as one block, like the rest.
        absorb_blockwise<W>(
            ctx, data, len,
            [](ctx_t* c, const uint8_t* block) { vesk_absorb_blocks_avx2(c, block, 1); },
            [](ctx_t* c, const uint8_t* blocks, uint64_t nblocks) {
                vesk_absorb_blocks_avx2(c, blocks, nblocks);
            });
    }

    static void final(ctx_t* ctx, uint8_t* digest) {
        final_step<W>(ctx, digest, [](ctx_t* c) {
#if VESK_WIDTH == 64
            vesk_permute_avx2(c);
#else
            permute_state_avx2_w128(c->state);
#endif
        });
    }
};

static void avx2_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    hash_oneshot<W, avx2_ops>(data, len, digest);
}

VESK_NAMESPACE_END

extern "C" {

void hash_init(vesk_hash_ctx* ctx, uint64_t length_word) {
    vesk::hash_init<vesk::W>(ctx, length_word);
}

void hash_absorb(vesk_hash_ctx* ctx, const void* data, uint64_t len) {
    vesk::avx2_ops::absorb(ctx, static_cast<const uint8_t*>(data), len);
}

void hash_final(vesk_hash_ctx* ctx, uint8_t* digest) { vesk::avx2_ops::final(ctx, digest); }

void hash(const void* data, uint64_t len, uint8_t* digest) {
    vesk::avx2_oneshot(static_cast<const uint8_t*>(data), len, digest);
}

int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    using vesk::W;
    return vesk::morvane<W, vesk::avx2_ops, vesk::avx2_oneshot>(digest_bits, data, data_bits,
                                                                digest);
}
}
