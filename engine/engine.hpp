// The streaming engine of the project's programs (vesksum, the Python module): one width,
// on the fastest kernels the processor has.
//
// The exported streaming functions of the libraries are the portable code, so the engine
// builds the accelerated path in itself: the multi-path libraries' absorb and final, which
// take their AVX-512 kernels where AVX-512 F, VL, BW and DQ are usable and their AVX2
// kernels otherwise, and the portable code on a processor without AVX2. Each family is
// compiled for its own instruction set (engine_portable.cpp for any x86-64 processor,
// engine_accelerated.cpp for AVX2) and reached only through the table below, after the
// processor has been asked.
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

// The kernels those engines run here: "AVX-512", "AVX2" or "portable".
const char* kernel_family();

}  // namespace vesk_engine

// The two families, each in the namespace of its instruction set.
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
}  // namespace vesk
