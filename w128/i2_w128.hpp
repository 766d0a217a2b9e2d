// Internal interface of the accelerated path of vesk_w128 (not exported).
//
// The kernels are built for two instruction sets and named for them: vesk::avx2::w128 for
// the AVX2 kernels, the dispatch, the steps and the entry points; vesk::avx512::w128 for
// the AVX-512 kernels, which run only after cpu_has_avx512() has answered 1.
//
// Every multi-block absorber has one contract: (ctx, data, nblocks) with nblocks >= 1
// whole 128-byte blocks read in place from data (any alignment); the state is loaded from
// the context once and stored once per call; buf and buf_len are neither read nor
// written. No function here needs any alignment of the context, data or digest.
#pragma once

#include <atomic>
#include <cstdint>

#include "vesk_isa.hpp"
#include "vesk_types.h"

namespace vesk {
VESK_INLINE_IF_AVX2 namespace avx2 {
namespace w128 {

// AVX2 kernels. The permutation itself has no entry point: it is expanded inline from
// round_avx2_i2_w128.hpp where it is used.
void avx2_process_full_blocks_i2(vesk_w128_hash_ctx* ctx, const uint8_t* data,
                                 uint64_t nblocks);                        // kernel_avx2_w128.cpp
void avx2_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                           uint8_t* digest);                               // fastpath_avx2_w128.cpp

// Kernel choice, steps and absorb (i2_path_w128.cpp). `cached` is the library's flag:
// -1 until the first kernel choice, then 1 (AVX-512 kernels) or 0 (AVX2 kernels). Not
// exported; tests set it to run either kernel family.
extern std::atomic<int> cached;
int cpu_has_avx512();
void xor_rate(vesk_w128_hash_ctx* ctx, const uint8_t* block);
void squeeze_rate(const vesk_w128_hash_ctx* ctx, uint8_t* digest);
void hash_process_block_i2(vesk_w128_hash_ctx* ctx, const uint8_t* block);
void vesk_hash_final_i2(vesk_w128_hash_ctx* ctx, uint8_t* digest);
void vesk_hash_absorb_i2(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t len);
// The body of vesk_hash_i2 under an internal name, for the engine's build of this path
// (VESK_I2_PATH_ONLY), which leaves out the exports.
void hash_i2_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest);

}  // namespace w128
}  // namespace avx2
}  // namespace vesk

namespace vesk {
VESK_INLINE_IF_AVX512 namespace avx512 {
namespace w128 {

void permutation_i2_avx512(vesk_w128_hash_ctx* ctx);                      // kernel_avx512_w128.cpp
void avx512_process_full_blocks_i2(vesk_w128_hash_ctx* ctx, const uint8_t* data,
                                   uint64_t nblocks);                      // absorb_avx512_w128.cpp
void avx512_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                             uint8_t* digest);                             // fastpath_avx512_w128.cpp

}  // namespace w128
}  // namespace avx512
}  // namespace vesk
