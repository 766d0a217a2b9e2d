// Exported interface of the AVX2 libraries, compiled once per width with VESK_WIDTH set
// by the build. Initialisation, the one-shot and Morvane are the shared portable bodies;
// what is particular here is the absorb, which hands runs of whole blocks straight from
// the caller's memory to the multi-block absorber and buffers only the partial blocks at
// either end of a call, and the final, which runs the vector permutation.
#define VESK_BUILDING_LIBRARY 1

#include "vesk_avx2.h"
#include "vesk_morvane.h"
#include "vesk_avx2.hpp"
#include "vesk_stream.hpp"
#if VESK_WIDTH == 128
#include "kernel_w128.hpp"
#endif

namespace {

using W = vesk::width_of<VESK_WIDTH>::type;
using ctx_t = W::ctx;
constexpr uint64_t R = W::rate;

VESK_ALWAYS_INLINE void permute(ctx_t* ctx) {
#if VESK_WIDTH == 64
    vesk::vesk_permute_avx2(ctx);
#else
    vesk::permute_state_avx2(ctx->state);
#endif
}

struct avx2_ops {
    static void absorb(ctx_t* ctx, const uint8_t* data, uint64_t len) {
        uint64_t pos = 0;
        if (ctx->buf_len > 0) {
            // Top up the partial block left by an earlier call.
            const uint64_t room = R - ctx->buf_len;
            const uint64_t n = len < room ? len : room;
            if (n == 0) return;
            std::memcpy(ctx->buf + ctx->buf_len, data, n);
            ctx->buf_len += n;
            if (ctx->buf_len < R) return;
            vesk::vesk_absorb_blocks_avx2(ctx, ctx->buf, 1);
            ctx->buf_len = 0;
            pos = n;
        }
        const uint64_t nblocks = (len - pos) / R;
        if (nblocks > 0) {
            vesk::vesk_absorb_blocks_avx2(ctx, data + pos, nblocks);
            pos += nblocks * R;
        }
        if (pos < len) {
            std::memcpy(ctx->buf, data + pos, len - pos);
            ctx->buf_len = len - pos;
        }
    }

    static void final(ctx_t* ctx, uint8_t* digest) { vesk::final_step<W>(ctx, digest, permute); }
};

void oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    vesk::hash_oneshot<W, avx2_ops>(data, len, digest);
}

}  // namespace

extern "C" {

void hash_init(vesk_hash_ctx* ctx, uint64_t length_word) { vesk::hash_init<W>(ctx, length_word); }

void hash_absorb(vesk_hash_ctx* ctx, const void* data, uint64_t len) {
    avx2_ops::absorb(ctx, static_cast<const uint8_t*>(data), len);
}

void hash_final(vesk_hash_ctx* ctx, uint8_t* digest) { avx2_ops::final(ctx, digest); }

void hash(const void* data, uint64_t len, uint8_t* digest) {
    oneshot(static_cast<const uint8_t*>(data), len, digest);
}

int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    return vesk::morvane<W, avx2_ops, oneshot>(digest_bits, data, data_bits, digest);
}
}
