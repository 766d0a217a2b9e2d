// The accelerated path of vesk_w64: its table for the shared path (vesk_i2_path.hpp), and
// on it the kernel choice, the dispatching permutation, the block step and final on a
// context, the block-wise absorb, and the two exports, vesk_hash_i2 and Morvane.
//
// Built for AVX2. The AVX-512 kernels (vesk::avx512::w64) are entered only after
// cpu_has_avx512() has answered 1, so no AVX-512 instruction runs on a processor without.
// The block step and the final need no alignment of the context: they reach its fields
// as bytes (vesk_record.hpp).
#include <atomic>
#include <cstring>

#include "i2_w64.hpp"
#include "vesk_cpu_probe.hpp"
#include "vesk_i2.h"
#include "vesk_i2_path.hpp"
#include "vesk_morvane.h"
#include "vesk_record.hpp"

VESK_NAMESPACE_BEGIN
namespace w64 {

namespace {

void permutation_i2(vesk_w64_hash_ctx* ctx);

// W64 for the shared path. The block step and the final permute through permutation_i2,
// which makes the kernel choice itself on every call.
struct i2_traits {
    using W = vesk::W64;
    using ctx_t = vesk_w64_hash_ctx;

    struct avx512_kernels {
        VESK_ALWAYS_INLINE static void permute(ctx_t* ctx) {
            avx512::w64::permutation_i2_avx512(state_words(ctx));
        }
        static constexpr auto absorb_blocks = avx512::w64::avx512_process_full_blocks_i2;
        static constexpr auto oneshot = avx512::w64::avx512_hash_i2_fastpath;
    };
    struct avx2_kernels {
        VESK_ALWAYS_INLINE static void permute(ctx_t* ctx) {
            permutation_i2_avx2(state_words(ctx));
        }
        static constexpr auto absorb_blocks = avx2_process_full_blocks_i2;
        static constexpr auto oneshot = avx2_hash_i2_fastpath;
    };

    // dst ^= src over N bytes, as little-endian 64-bit words.
    template <std::size_t N>
    VESK_ALWAYS_INLINE static void xor_bytes(uint8_t* dst, const uint8_t* src) {
        for (std::size_t i = 0; i < N / 8; ++i)
            store_le64(dst + 8 * i, load_le64(dst + 8 * i) ^ load_le64(src + 8 * i));
    }
    // The rate's little-endian image.
    VESK_ALWAYS_INLINE static void squeeze_rate(const ctx_t* ctx, uint8_t* digest) {
        std::memcpy(digest, state_bytes(ctx), W::rate);
    }
    VESK_ALWAYS_INLINE static void permute(ctx_t* ctx) { permutation_i2(ctx); }

    // The functions of this file that the shared path calls.
    static constexpr auto cpu_has_avx512 = w64::cpu_has_avx512;
    static constexpr auto xor_rate = w64::xor_rate;
    static constexpr auto block_step = hash_process_block_i2;
    static constexpr auto absorb = vesk_hash_absorb_i2;
    static constexpr auto final = vesk_hash_final_i2;
};

// The dispatching permutation: the 24 rounds in place on the context's state, on the
// kernel family that cpu_has_avx512() chooses at every call.
void permutation_i2(vesk_w64_hash_ctx* ctx) { permute_chosen<i2_traits>(ctx); }

}  // namespace

constinit std::atomic<int> cached{-1};

int cpu_has_avx512() { return probe_avx512(cached); }

// Lanes 0 to 7 ^= the block, read as eight little-endian words: the portable rule, which
// reaches a W64 record as bytes.
void xor_rate(vesk_w64_hash_ctx* ctx, const uint8_t* block) { vesk::xor_rate<W64>(ctx, block); }

void hash_process_block_i2(vesk_w64_hash_ctx* ctx, const uint8_t* block) {
    block_step_i2<i2_traits>(ctx, block);
}

void vesk_hash_absorb_i2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t len) {
    absorb_i2<i2_traits>(ctx, data, len);
}

void vesk_hash_final_i2(vesk_w64_hash_ctx* ctx, uint8_t* digest) {
    final_i2<i2_traits>(ctx, digest);
}

}  // namespace w64
VESK_NAMESPACE_END

// The library's exports. The engine of the project's programs builds this file without
// them (VESK_I2_PATH_ONLY) and streams on the path above, both widths in one program.
#if defined(VESK_I2_PATH_ONLY)
VESK_NAMESPACE_BEGIN
namespace w64 {
void hash_i2_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    hash_i2<i2_traits>(data, len, digest);
}
}  // namespace w64
VESK_NAMESPACE_END
#else
extern "C" {

void vesk_hash_i2(const void* data, uint64_t len, uint8_t* digest) {
    vesk::export_hash_i2<vesk::w64::i2_traits>(data, len, digest);
}

int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    return vesk::export_morvane<vesk::w64::i2_traits>(digest_bits, data, data_bits, digest);
}
}
#endif
