// The streaming engine of the project's programs (vesksum, the Python module): one width,
// on the fastest kernels the processor has.
//
// The exported streaming functions of the libraries are the portable code, so the engine
// builds the accelerated path in itself. Its families, best first:
//   AVX-512 VBMI2  W128 on the engine's half-exchange permutation with vpshldvq
//                  (stream_avx512_w128.cpp built for vesk::avx512vbmi2);
//   AVX-512        W128 on the same permutation with a pair of variable shifts
//                  (stream_avx512_w128.cpp built for vesk::avx512);
//   AVX2           W128 on the AVX2 library's permutation (engine_accelerated.cpp);
//   portable       both widths on the scalar code (engine_portable.cpp).
// W64 runs on the multi-path library's absorb and final in the first three, which take
// their AVX-512 kernels where AVX-512 F, VL, BW and DQ are usable and their AVX2 kernels
// otherwise. Each family is compiled for its own instruction set and reached only through
// the tables below, after the processor has been asked once (engine.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk_isa.hpp"
#include "vesk_types.h"

namespace vesk_engine {

// A context of either width, on the W128 record's 16-byte boundary.
union hash_context {
    vesk_w64_hash_ctx w64;
    vesk_w128_hash_ctx w128;
};

// The functions of one width and kernel family. init takes the length word, eight times
// the number of bytes that absorb will be given in all; oneshot hashes a whole message
// that lies in memory.
struct hash_engine {
    int digest_bits;
    std::size_t digest_bytes;
    void (*init)(hash_context* ctx, uint64_t length_word);
    void (*absorb)(hash_context* ctx, const uint8_t* data, uint64_t len);
    void (*final)(hash_context* ctx, uint8_t* digest);
    void (*oneshot)(const uint8_t* data, uint64_t len, uint8_t* digest);
};

inline constexpr std::size_t max_digest_bytes = VESK_W128_DIGEST_BYTES;

// The engine for 512 or 1024 bits on this processor's fastest kernels.
const hash_engine& engine_for(int digest_bits);

// The kernels those engines run here: "AVX-512 VBMI2", "AVX-512", "AVX2" or "portable".
const char* kernel_family();

}  // namespace vesk_engine

// The families, each in the namespace of its instruction set. The AVX-512 ones are W128
// alone: there W64 takes the accelerated family's engine.
namespace vesk {
VESK_INLINE_IF_BASELINE namespace baseline {
namespace engine {
extern const ::vesk_engine::hash_engine portable_w64, portable_w128;
}  // namespace engine
}  // namespace baseline
VESK_INLINE_IF_AVX2 namespace avx2 {
namespace engine {
extern const ::vesk_engine::hash_engine accelerated_w64, accelerated_w128;
}  // namespace engine
}  // namespace avx2
VESK_INLINE_IF_AVX512 namespace avx512 {
namespace engine {
extern const ::vesk_engine::hash_engine rotation_w128;
}  // namespace engine
}  // namespace avx512
VESK_INLINE_IF_AVX512VBMI2 namespace avx512vbmi2 {
namespace engine {
extern const ::vesk_engine::hash_engine rotation_w128;
}  // namespace engine
}  // namespace avx512vbmi2
}  // namespace vesk
