// Access to a context record that may lie at any address.
//
// A W64 context may lie at any address, and the vector kernels and the accelerated path
// promise to need no alignment of any context, so the code that takes a context never
// touches it through the record's typed members (whose alignment the compiler may
// assume, and which a misaligned record would violate): the fields are reached as bytes
// at their offsets, and moved with memcpy or unaligned vector moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vesk_isa.hpp"

VESK_NAMESPACE_BEGIN

// The state is the first field: its words start at the record's first byte.
template <class Ctx>
VESK_ALWAYS_INLINE uint8_t* state_bytes(Ctx* ctx) {
    return reinterpret_cast<uint8_t*>(ctx);
}
template <class Ctx>
VESK_ALWAYS_INLINE const uint8_t* state_bytes(const Ctx* ctx) {
    return reinterpret_cast<const uint8_t*>(ctx);
}

template <class Ctx>
VESK_ALWAYS_INLINE uint8_t* buf_bytes(Ctx* ctx) {
    return reinterpret_cast<uint8_t*>(ctx) + offsetof(Ctx, buf);
}
template <class Ctx>
VESK_ALWAYS_INLINE const uint8_t* buf_bytes(const Ctx* ctx) {
    return reinterpret_cast<const uint8_t*>(ctx) + offsetof(Ctx, buf);
}

template <class Ctx>
VESK_ALWAYS_INLINE uint64_t load_buf_len(const Ctx* ctx) {
    uint64_t n;
    std::memcpy(&n, reinterpret_cast<const uint8_t*>(ctx) + offsetof(Ctx, buf_len), sizeof n);
    return n;
}

template <class Ctx>
VESK_ALWAYS_INLINE void store_buf_len(Ctx* ctx, uint64_t n) {
    std::memcpy(reinterpret_cast<uint8_t*>(ctx) + offsetof(Ctx, buf_len), &n, sizeof n);
}

VESK_NAMESPACE_END
