// Internal interface of the accelerated path of vesk_w64 (not exported).
//
// The kernels are built for two instruction sets and named for them: vesk::avx2::w64 for
// the AVX2 kernels, the dispatch and the entry points; vesk::avx512::w64 for the AVX-512
// kernels, which run only after cpu_has_avx512() has answered 1.
//
// Every multi-block absorber has one contract: (ctx, data, nblocks) with nblocks >= 1
// whole 64-byte blocks read in place from data (any alignment); the state is loaded from
// the context once and stored once per call; buf and buf_len are neither read nor
// written. The one-shot kernels (fast paths, short path) take a length word of their own
// for lane 23 and write the 64-byte digest at any alignment.
#pragma once

#include <atomic>
#include <cstdint>

#include "vesk_isa.hpp"
#include "vesk_types.h"

namespace vesk {
VESK_INLINE_IF_AVX2 namespace avx2 {
namespace w64 {

// AVX2 kernels (kernel_avx2_w64.cpp).
void permutation_i2_avx2(uint64_t* state);
void avx2_process_full_blocks_i2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks);
void avx2_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                           uint8_t* digest);

// Kernel choice, dispatch and steps (i2_path_w64.cpp). `cached` is the library's flag:
// -1 until the first kernel choice, then 1 (AVX-512 kernels) or 0 (AVX2 kernels). Not
// exported; tests set it to run either kernel family.
extern std::atomic<int> cached;
int cpu_has_avx512();
void xor_rate(vesk_w64_hash_ctx* ctx, const uint8_t* block);
void hash_process_block_i2(vesk_w64_hash_ctx* ctx, const uint8_t* block);
void vesk_hash_absorb_i2(vesk_w64_hash_ctx* ctx, const uint8_t* data, uint64_t len);
// The body of vesk_hash_i2 under an internal name, for the engine's build of this path
// (VESK_I2_PATH_ONLY), which leaves out the exports.
void hash_i2_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest);
void vesk_hash_final_i2(vesk_w64_hash_ctx* ctx, uint8_t* digest);

}  // namespace w64
}  // namespace avx2
}  // namespace vesk

namespace vesk {
VESK_INLINE_IF_AVX512 namespace avx512 {
namespace w64 {

// AVX-512 kernels (kernel_avx512_w64.cpp).
void permutation_i2_avx512(uint64_t* state);
void avx512_process_full_blocks_i2(vesk_w64_hash_ctx* ctx, const uint8_t* data,
                                   uint64_t nblocks);
void avx512_hash_i2_shortpath_w64(const uint8_t* data, uint64_t len, uint64_t length_word,
                                  uint8_t* digest);
void avx512_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                             uint8_t* digest);

}  // namespace w64
}  // namespace avx512
}  // namespace vesk
