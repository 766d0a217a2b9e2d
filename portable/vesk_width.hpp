// The two widths of the hash as compile-time traits, the 128-bit lane type and the
// little-endian word access shared by the scalar code.
//
// The state is kept as the memory image of the 24 lanes in 64-bit words: W64 lane i is
// word i, W128 lane i is words 2i (low half) and 2i + 1 (high half). Because the rate,
// the message block and the digest are all little-endian images of the first words,
// everything but the round itself is written once for both widths on words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "vesk_isa.hpp"
#include "vesk_types.h"

static_assert(std::endian::native == std::endian::little,
              "the state is handled as its little-endian memory image");

namespace vesk {

struct W64 {
    using ctx = vesk_w64_hash_ctx;
    static constexpr int rounds = 24;
    static constexpr std::size_t rate = VESK_W64_BLOCK_BYTES;  // bytes per block
    static constexpr std::size_t state_words = 24;
    static constexpr int digest_bits = VESK_W64_DIGEST_BITS;
};

struct W128 {
    using ctx = vesk_w128_hash_ctx;
    static constexpr int rounds = 40;
    static constexpr std::size_t rate = VESK_W128_BLOCK_BYTES;
    static constexpr std::size_t state_words = 48;
    static constexpr int digest_bits = VESK_W128_DIGEST_BITS;
};

template <int Bits>
struct width_of;
template <>
struct width_of<64> {
    using type = W64;
};
template <>
struct width_of<128> {
    using type = W128;
};

// Facts every width shares, derived from the traits.
template <class W>
struct layout {
    static constexpr std::size_t rate_words = W::rate / 8;
    static constexpr std::size_t lane_words = W::state_words / 24;
    // The length word goes into the low half of lane 23.
    static constexpr std::size_t length_word_index = 23 * lane_words;
    static constexpr std::size_t digest_bytes = W::rate;
};

static_assert(sizeof(vesk_w64_hash_ctx) == 264 && alignof(vesk_w64_hash_ctx) == 8);
static_assert(offsetof(vesk_w64_hash_ctx, buf) == 192 &&
              offsetof(vesk_w64_hash_ctx, buf_len) == 256);
static_assert(sizeof(vesk_w128_hash_ctx) == 528 && alignof(vesk_w128_hash_ctx) == 16);
static_assert(offsetof(vesk_w128_hash_ctx, buf) == 384 &&
              offsetof(vesk_w128_hash_ctx, buf_len) == 512);

}  // namespace vesk

VESK_NAMESPACE_BEGIN

VESK_ALWAYS_INLINE uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

VESK_ALWAYS_INLINE void store_le64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// A W128 lane, the integer hi * 2^64 + lo, in one 128-bit register: element 0 is the
// low half, element 1 the high half, the order in which the lane lies in the state. The
// same source gives SSE2 code in the build for any x86-64 processor and VEX-encoded
// 128-bit code in the builds for AVX2 and above.
struct lane128 {
    __m128i v;
};

VESK_ALWAYS_INLINE lane128 operator^(lane128 a, lane128 b) { return {_mm_xor_si128(a.v, b.v)}; }
VESK_ALWAYS_INLINE lane128 operator&(lane128 a, lane128 b) { return {_mm_and_si128(a.v, b.v)}; }
VESK_ALWAYS_INLINE lane128 operator~(lane128 a) {
    return {_mm_xor_si128(a.v, _mm_set1_epi32(-1))};
}

// Whole lanes between registers and the state's memory image, which lies on a 16-byte
// boundary.
VESK_ALWAYS_INLINE lane128 load_lane128(const uint64_t* words) {
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(words))};
}
VESK_ALWAYS_INLINE void store_lane128(uint64_t* words, lane128 x) {
    _mm_store_si128(reinterpret_cast<__m128i*>(words), x.v);
}
// A lane from message bytes of any alignment.
VESK_ALWAYS_INLINE lane128 load_le128(const uint8_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}

VESK_NAMESPACE_END
