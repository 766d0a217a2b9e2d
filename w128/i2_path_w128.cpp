// The accelerated path of vesk_w128: its table for the shared path (vesk_i2_path.hpp), and
// on it the kernel choice, the block step and final on a context, the block-wise absorb,
// and the two exports, vesk_hash_i2 and Morvane.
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

#include "i2_w128.hpp"
#include "round_avx2_i2_w128.hpp"
#include "vesk_cpu_probe.hpp"
#include "vesk_i2.h"
#include "vesk_i2_path.hpp"
#include "vesk_morvane.h"
#include "vesk_record.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {

namespace {

// dst[j] ^= src[j] for the 32-byte units j = 0 .. n-1, all unaligned.
VESK_ALWAYS_INLINE void xor_units(uint8_t* dst, const uint8_t* src, int n) {
    for (int j = 0; j < n; ++j) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 32 * j));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * j), _mm256_xor_si256(d, s));
    }
}

// W128 for the shared path. The block step and the final make the kernel choice in
// place; the AVX2 permutation is expanded inline there.
struct i2_traits {
    using W = vesk::W128;
    using ctx_t = vesk_w128_hash_ctx;

    struct avx512_kernels {
        static constexpr auto permute = avx512::w128::permutation_i2_avx512;
        static constexpr auto absorb_blocks = avx512::w128::avx512_process_full_blocks_i2;
        static constexpr auto oneshot = avx512::w128::avx512_hash_i2_fastpath;
    };
    struct avx2_kernels {
        VESK_ALWAYS_INLINE static void permute(ctx_t* ctx) {
            permutation_i2_avx2(state_words(ctx));
        }
        static constexpr auto absorb_blocks = avx2_process_full_blocks_i2;
        static constexpr auto oneshot = avx2_hash_i2_fastpath;
    };

    // dst ^= src over N bytes, in unaligned 32-byte units.
    template <std::size_t N>
    VESK_ALWAYS_INLINE static void xor_bytes(uint8_t* dst, const uint8_t* src) {
        xor_units(dst, src, N / 32);
    }
    VESK_ALWAYS_INLINE static void permute(ctx_t* ctx) { permute_chosen<i2_traits>(ctx); }

    // The functions of this file that the shared path calls.
    static constexpr auto cpu_has_avx512 = w128::cpu_has_avx512;
    static constexpr auto xor_rate = w128::xor_rate;
    static constexpr auto squeeze_rate = w128::squeeze_rate;
    static constexpr auto block_step = hash_process_block_i2;
    static constexpr auto absorb = vesk_hash_absorb_i2;
    static constexpr auto final = vesk_hash_final_i2;
};

}  // namespace

constinit std::atomic<int> cached{-1};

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

// Kept out of line: with the AVX2 permutation expanded in it, it is a whole permutation's
// worth of code, which the absorb and the final call for a single block each.
__attribute__((noinline)) void hash_process_block_i2(vesk_w128_hash_ctx* ctx,
                                                     const uint8_t* block) {
    block_step_i2<i2_traits>(ctx, block);
}

void vesk_hash_final_i2(vesk_w128_hash_ctx* ctx, uint8_t* digest) {
    final_i2<i2_traits>(ctx, digest);
}

void vesk_hash_absorb_i2(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t len) {
    absorb_i2<i2_traits>(ctx, data, len);
}

}  // namespace w128
VESK_NAMESPACE_END

// The library's exports. The engine of the project's programs builds this file without
// them (VESK_I2_PATH_ONLY) and streams on the path above, both widths in one program.
#if defined(VESK_I2_PATH_ONLY)
VESK_NAMESPACE_BEGIN
namespace w128 {
void hash_i2_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    hash_i2<i2_traits>(data, len, digest);
}
}  // namespace w128
VESK_NAMESPACE_END
#else
extern "C" {

void vesk_hash_i2(const void* data, uint64_t len, uint8_t* digest) {
    vesk::export_hash_i2<vesk::w128::i2_traits>(data, len, digest);
}

int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    return vesk::export_morvane<vesk::w128::i2_traits>(digest_bits, data, data_bits, digest);
}
}
#endif
