// Block step, streaming context, whole-byte one-shot and the bit-length entry, written
// once for both widths on the state's 64-bit words (see vesk_width.hpp).
//
// The block step permutes first and adds the message after: save the capacity (every
// word past the rate), permute, XOR the capacity back, XOR the block into the rate. The
// final pads a non-empty buffer to a whole block with 0xFF bytes and runs one block step
// on it, then permutes once more, bare, and writes the rate as the digest.
#pragma once

#include <cstdint>
#include <cstring>

#include "vesk_permutation.hpp"
#include "vesk_width.hpp"

namespace vesk {

template <class W>
VESK_ALWAYS_INLINE void xor_rate(typename W::ctx* ctx, const uint8_t* block) {
    for (std::size_t i = 0; i < layout<W>::rate_words; ++i)
        ctx->state[i] ^= load_le64(block + 8 * i);
}

template <class W>
VESK_ALWAYS_INLINE void squeeze_rate(const typename W::ctx* ctx, uint8_t* digest) {
    for (std::size_t i = 0; i < layout<W>::rate_words; ++i)
        store_le64(digest + 8 * i, ctx->state[i]);
}

// The block step around any permutation of the state (the scalar one here, vector
// kernels in other libraries).
template <class W, class Permute>
VESK_ALWAYS_INLINE void block_step(typename W::ctx* ctx, const uint8_t* block, Permute permute) {
    constexpr std::size_t first = layout<W>::rate_words, n = W::state_words - first;
    uint64_t capacity[n];
    std::memcpy(capacity, ctx->state + first, sizeof capacity);
    permute(ctx);
    for (std::size_t i = 0; i < n; ++i) ctx->state[first + i] ^= capacity[i];  // feed_forward
    xor_rate<W>(ctx, block);
}

template <class W, rotation_form Form = rotation_form::folded>
VESK_ALWAYS_INLINE void permute_scalar(typename W::ctx* ctx) {
    vesk_permute<W, Form>(ctx->state);
}

template <class W, rotation_form Form = rotation_form::folded>
inline void hash_process_block(typename W::ctx* ctx, const uint8_t* block) {
    block_step<W>(ctx, block, permute_scalar<W, Form>);
}

template <class W>
inline void hash_init(typename W::ctx* ctx, uint64_t length_word) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->state[layout<W>::length_word_index] = length_word;
}

// Appends bytes through buf; every time buf fills it gets its block step at once, so
// buf_len stays below the rate between calls.
template <class W, rotation_form Form = rotation_form::folded>
inline void hash_absorb(typename W::ctx* ctx, const uint8_t* data, uint64_t len) {
    while (len > 0) {
        const uint64_t room = W::rate - ctx->buf_len;
        const uint64_t n = len < room ? len : room;
        std::memcpy(ctx->buf + ctx->buf_len, data, n);
        ctx->buf_len += n;
        data += n;
        len -= n;
        if (ctx->buf_len == W::rate) {
            hash_process_block<W, Form>(ctx, ctx->buf);
            ctx->buf_len = 0;
        }
    }
}

// Fills block with the buffered bytes and 0xFF after them (the padding rule).
template <class W>
VESK_ALWAYS_INLINE void pad_rate(const typename W::ctx* ctx, uint8_t (&block)[W::rate]) {
    std::memcpy(block, ctx->buf, ctx->buf_len);
    std::memset(block + ctx->buf_len, 0xFF, W::rate - ctx->buf_len);
}

// pad_rate and one block step when bytes are buffered, then the bare permutation and
// the digest. The context is left permuted with buf_len 0 and may go on.
template <class W, class Permute>
VESK_ALWAYS_INLINE void final_step(typename W::ctx* ctx, uint8_t* digest, Permute permute) {
    if (ctx->buf_len > 0) {
        uint8_t block[W::rate];
        pad_rate<W>(ctx, block);
        block_step<W>(ctx, block, permute);
        ctx->buf_len = 0;
    }
    permute(ctx);
    squeeze_rate<W>(ctx, digest);
}

template <class W, rotation_form Form = rotation_form::folded>
inline void hash_final(typename W::ctx* ctx, uint8_t* digest) {
    final_step<W>(ctx, digest, permute_scalar<W, Form>);
}

// What the shared one-shot and bit-length entry need of a library: its absorb and final.
// The portable libraries plug in the functions above; other libraries plug in their own.
template <class W, rotation_form Form = rotation_form::folded>
struct portable_ops {
    static void absorb(typename W::ctx* ctx, const uint8_t* data, uint64_t len) {
        hash_absorb<W, Form>(ctx, data, len);
    }
    static void final(typename W::ctx* ctx, uint8_t* digest) { hash_final<W, Form>(ctx, digest); }
};

// One-shot over whole bytes; the length word is the message length in bits mod 2^64.
template <class W, class Ops>
inline void hash_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    typename W::ctx ctx;
    hash_init<W>(&ctx, len * 8);
    Ops::absorb(&ctx, data, len);
    Ops::final(&ctx, digest);
}

// The last, incomplete byte of a bit-length message: its n top bits in reverse order in
// the low n bits, ones above them.
constexpr uint8_t partial_byte(uint8_t last, unsigned n) {
    unsigned e = last >> (8 - n), f = 0;
    for (unsigned i = 0; i < n; ++i) {
        f = (f << 1) | (e & 1);
        e >>= 1;
    }
    return static_cast<uint8_t>(f | (0xFFu << n));
}

// The bit-length entry. OneShot hashes whole bytes with length word 8 * len; for a
// partial last byte the whole bytes and the partial byte go through Ops::absorb into a
// context whose length word is the exact bit count.
template <class W, class Ops, void (*OneShot)(const uint8_t*, uint64_t, uint8_t*)>
inline int morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    if (digest == nullptr) return VESK_NULL_POINTER;
    if (digest_bits != W::digest_bits) return VESK_BAD_DIGEST_BITS;
    if (data == nullptr && data_bits != 0) return VESK_NULL_POINTER;

    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint64_t whole = data_bits >> 3;
    const unsigned n = static_cast<unsigned>(data_bits & 7);
    if (n == 0) {
        OneShot(bytes, whole, digest);
        return VESK_OK;
    }
    typename W::ctx ctx;
    hash_init<W>(&ctx, data_bits);
    if (whole > 0) Ops::absorb(&ctx, bytes, whole);
    const uint8_t last = partial_byte(bytes[whole], n);
    Ops::absorb(&ctx, &last, 1);
    Ops::final(&ctx, digest);
    return VESK_OK;
}

}  // namespace vesk
