// The accelerated path of vesk_w128 around its kernels: the kernel choice, the block step
// and final on a context, the block-wise absorb, and the two exports that run on it,
// vesk_hash_i2 and Morvane.
//
// Built for AVX2. The AVX-512 kernels (vesk::avx512::w128) are entered only after
// cpu_has_avx512() has answered 1, so no AVX-512 instruction runs on a processor without.
//
// Nothing here needs the context, block or digest to be aligned: the lanes are moved with
// unaligned 32-byte loads and stores, never through the 16-byte-aligned lane type, whose
// aligned moves would fault on a context that is not on a 16-byte boundary.
#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "vesk_cpu_probe.hpp"
#include "i2_w128.hpp"
#include "round_avx2_i2_w128.hpp"
#include "vesk_i2.h"
#include "vesk_morvane.h"
#include "vesk_record.hpp"
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {

constinit std::atomic<int> cached{-1};

namespace {

// dst[j] ^= src[j] for the 32-byte units j = 0 .. n-1, all unaligned.
VESK_ALWAYS_INLINE void xor_units(uint8_t* dst, const uint8_t* src, int n) {
    for (int j = 0; j < n; ++j) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 32 * j));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * j), _mm256_xor_si256(d, s));
    }
}

// The permutation of the chosen kernel, in place on the context's state.
VESK_ALWAYS_INLINE void permute_chosen(vesk_w128_hash_ctx* ctx) {
    if (cpu_has_avx512())
        avx512::w128::permutation_i2_avx512(ctx);
    else
        permutation_i2_avx2(reinterpret_cast<uint64_t*>(state_bytes(ctx)));
}
}  // namespace

int cpu_has_avx512() { return probe_avx512(cached); }

// Lanes 0 to 7 ^= the block, byte j into state byte j.
void xor_rate(vesk_w128_hash_ctx* ctx, const uint8_t* block) {
    xor_units(state_bytes(ctx), block, 4);
}

// Lanes 0 to 7 as the digest, the first 128 bytes of the state's memory image.
void squeeze_rate(const vesk_w128_hash_ctx* ctx, uint8_t* digest) {
    const uint8_t* s = state_bytes(ctx);
    for (int j = 0; j < 4; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(digest + 32 * j),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * j)));
}

// The block is read only after the permutation and the feed-forward, so it may be the
// context's own buf.
void hash_process_block_i2(vesk_w128_hash_ctx* ctx, const uint8_t* block) {
    alignas(32) uint8_t capacity[256];
    std::memcpy(capacity, state_bytes(ctx) + 128, sizeof capacity);
    permute_chosen(ctx);
    xor_units(state_bytes(ctx) + 128, capacity, 8);  // feed_forward
    xor_rate(ctx, block);
}

// Reads only the first buf_len bytes of buf and leaves buf as it was.
void vesk_hash_final_i2(vesk_w128_hash_ctx* ctx, uint8_t* digest) {
    if (const uint64_t n = load_buf_len(ctx); n != 0) {
        uint8_t block[128];
        std::memcpy(block, buf_bytes(ctx), n);
        std::memset(block + n, 0xFF, sizeof block - n);
        hash_process_block_i2(ctx, block);
        store_buf_len(ctx, 0);
    }
    permute_chosen(ctx);
    squeeze_rate(ctx, digest);
}

void vesk_hash_absorb_i2(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t len) {
    absorb_blockwise<W128>(ctx, data, len, hash_process_block_i2,
                           [](vesk_w128_hash_ctx* c, const uint8_t* blocks, uint64_t nblocks) {
                               if (cpu_has_avx512())
                                   avx512::w128::avx512_process_full_blocks_i2(c, blocks, nblocks);
                               else
                                   avx2_process_full_blocks_i2(c, blocks, nblocks);
                           });
}

static void hash_i2(const uint8_t* data, uint64_t len, uint8_t* digest) {
    const uint64_t length_word = len << 3;
    if (cpu_has_avx512())
        avx512::w128::avx512_hash_i2_fastpath(data, len, length_word, digest);
    else
        avx2_hash_i2_fastpath(data, len, length_word, digest);
}

struct i2_ops {
    static void absorb(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t len) {
        vesk_hash_absorb_i2(ctx, data, len);
    }
    static void final(vesk_w128_hash_ctx* ctx, uint8_t* digest) { vesk_hash_final_i2(ctx, digest); }
};

}  // namespace w128
VESK_NAMESPACE_END

extern "C" {

void vesk_hash_i2(const void* data, uint64_t len, uint8_t* digest) {
    vesk::w128::hash_i2(static_cast<const uint8_t*>(data), len, digest);
}

int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    return vesk::morvane<vesk::W128, vesk::w128::i2_ops, vesk::w128::hash_i2>(
        digest_bits, data, data_bits, digest);
}
}
