// The accelerated path of vesk_w64 around its kernels: the kernel choice, the dispatching
// permutation, the block step and final on a context, the block-wise absorb, and the two
// exports that run on it, vesk_hash_i2 and Morvane.
//
// Built for AVX2. The AVX-512 kernels (vesk::avx512::w64) are entered only after
// cpu_has_avx512() has answered 1, so no AVX-512 instruction runs on a processor without.
// The block step and the final need no alignment of the context: they reach its fields
// as bytes (vesk_record.hpp).
#include <atomic>
#include <cstring>

#include "vesk_cpu_probe.hpp"
#include "i2_w64.hpp"
#include "vesk_i2.h"
#include "vesk_morvane.h"
#include "vesk_record.hpp"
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

// The state as words for the kernels, which move it with unaligned loads and stores.
static uint64_t* state_words(vesk_w64_hash_ctx* ctx) {
    return reinterpret_cast<uint64_t*>(state_bytes(ctx));
}

// Lanes 0 to 7 ^= the block, read as eight little-endian words.
void xor_rate(vesk_w64_hash_ctx* ctx, const uint8_t* block) {
    uint8_t* s = state_bytes(ctx);
    for (int i = 0; i < 8; ++i) store_le64(s + 8 * i, load_le64(s + 8 * i) ^ load_le64(block + 8 * i));
}

// The block is read only after the permutation, so it may be the context's own buf.
void hash_process_block_i2(vesk_w64_hash_ctx* ctx, const uint8_t* block) {
    uint8_t* capacity_bytes = state_bytes(ctx) + 64;
    uint64_t capacity[16];
    std::memcpy(capacity, capacity_bytes, sizeof capacity);
    permutation_i2(state_words(ctx));
    for (int i = 0; i < 16; ++i)  // feed_forward
        store_le64(capacity_bytes + 8 * i, load_le64(capacity_bytes + 8 * i) ^ capacity[i]);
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

// Reads only the first buf_len bytes of buf and leaves buf as it was.
void vesk_hash_final_i2(vesk_w64_hash_ctx* ctx, uint8_t* digest) {
    if (const uint64_t n = load_buf_len(ctx); n != 0) {
        uint8_t block[64];
        std::memcpy(block, buf_bytes(ctx), n);
        std::memset(block + n, 0xFF, sizeof block - n);
        hash_process_block_i2(ctx, block);
        store_buf_len(ctx, 0);
    }
    permutation_i2(state_words(ctx));
    std::memcpy(digest, state_bytes(ctx), 64);  // squeeze_rate: the rate's little-endian image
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
