// Block step, streaming context, whole-byte one-shot and the bit-length entry, written
// once for both widths on the state's 64-bit words (see vesk_width.hpp).
//
// The block step permutes first and adds the message after: save the capacity (every
// word past the rate), permute, XOR the capacity back, XOR the block into the rate. The
// final pads a non-empty buffer to a whole block with 0xFF bytes and runs one block step
// on it, then permutes once more, bare, and writes the rate as the digest.
//
// A W64 context may lie at any address, so none of this touches a W64 record through its
// typed members: its fields are reached as bytes at their offsets (vesk_record.hpp) and
// its state's words moved with memcpy, which compiles to the same moves. A W128 record
// lies on a 16-byte boundary, and its state is read as typed words, which lets the
// compiler move whole lanes with aligned 16-byte moves.
//
// Only the first buf_len bytes of buf carry meaning. The block-wise absorb below never
// copies whole blocks into buf, so the bytes after buf_len may hold an older block's
// bytes; no final reads them.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "vesk_isa.hpp"
#include "vesk_permutation.hpp"
#include "vesk_record.hpp"
#include "vesk_width.hpp"

VESK_NAMESPACE_BEGIN

// The state as words, for the permutations: the scalar one reads W64 words as bytes, the
// vector kernels move them with unaligned loads and stores.
template <class Ctx>
VESK_ALWAYS_INLINE uint64_t* state_words(Ctx* ctx) {
    return reinterpret_cast<uint64_t*>(state_bytes(ctx));
}

// Word i of the state.
template <class W>
VESK_ALWAYS_INLINE uint64_t load_state_word(const typename W::ctx* ctx, std::size_t i) {
    if constexpr (std::is_same_v<W, W64>)
        return load_le64(state_bytes(ctx) + 8 * i);
    else
        return ctx->state[i];
}
template <class W>
VESK_ALWAYS_INLINE void store_state_word(typename W::ctx* ctx, std::size_t i, uint64_t v) {
    if constexpr (std::is_same_v<W, W64>)
        store_le64(state_bytes(ctx) + 8 * i, v);
    else
        ctx->state[i] = v;
}

template <class W>
VESK_ALWAYS_INLINE void xor_rate(typename W::ctx* ctx, const uint8_t* block) {
    for (std::size_t i = 0; i < layout<W>::rate_words; ++i)
        store_state_word<W>(ctx, i, load_state_word<W>(ctx, i) ^ load_le64(block + 8 * i));
}

template <class W>
VESK_ALWAYS_INLINE void squeeze_rate(const typename W::ctx* ctx, uint8_t* digest) {
    for (std::size_t i = 0; i < layout<W>::rate_words; ++i)
        store_le64(digest + 8 * i, load_state_word<W>(ctx, i));
}

// The block step around any permutation of the state (the scalar one here, vector
// kernels in other libraries). The block is read only after the permutation and the
// feed-forward, so it may be the context's own buf.
template <class W, class Permute>
VESK_ALWAYS_INLINE void block_step(typename W::ctx* ctx, const uint8_t* block, Permute permute) {
    constexpr std::size_t first = layout<W>::rate_words, n = W::state_words - first;
    uint64_t capacity[n];
    std::memcpy(capacity, state_bytes(ctx) + 8 * first, sizeof capacity);
    permute(ctx);
    for (std::size_t i = 0; i < n; ++i)  // feed_forward
        store_state_word<W>(ctx, first + i, load_state_word<W>(ctx, first + i) ^ capacity[i]);
    xor_rate<W>(ctx, block);
}

template <class W>
struct permute_scalar {
    VESK_ALWAYS_INLINE void operator()(typename W::ctx* ctx) const {
        vesk_permute<W>(state_words(ctx));
    }
};

// Lane i of a block, any alignment.
VESK_ALWAYS_INLINE void load_block_lane(const uint8_t* block, std::size_t i, uint64_t& lane) {
    lane = load_le64(block + 8 * i);
}
VESK_ALWAYS_INLINE void load_block_lane(const uint8_t* block, std::size_t i, lane128& lane) {
    lane = load_le128(block + 16 * i);
}

template <class L, std::size_t... I>
VESK_ALWAYS_INLINE void save_capacity(const L (&x)[24], L (&capacity)[16],
                                      std::index_sequence<I...>) {
    ((capacity[I] = x[8 + I]), ...);
}
template <class L, std::size_t... I>
VESK_ALWAYS_INLINE void feed_forward(L (&x)[24], const L (&capacity)[16],
                                     std::index_sequence<I...>) {
    ((x[8 + I] = x[8 + I] ^ capacity[I]), ...);
}
template <class L, std::size_t... I>
VESK_ALWAYS_INLINE void xor_block(L (&x)[24], const uint8_t* block, std::index_sequence<I...>) {
    L m[8];
    (load_block_lane(block, I, m[I]), ...);
    ((x[I] = x[I] ^ m[I]), ...);
}

// The scalar block step, with the lanes in registers from the load of the state to its
// store: the capacity is saved, the lanes permuted, the capacity fed forward and the
// block XORed into the rate before any lane goes back to memory. The state is read and
// written once per block, lane by lane, and the block is read after the permutation, so
// it may be the context's own buf.
template <class W>
inline void hash_process_block(typename W::ctx* ctx, const uint8_t* block) {
    lane_t<W> x[24], capacity[16];
    load_lanes(state_words(ctx), x);
    save_capacity(x, capacity, std::make_index_sequence<16>{});
    permute_lanes<W>(x);
    feed_forward(x, capacity, std::make_index_sequence<16>{});
    xor_block(x, block, std::make_index_sequence<8>{});
    store_lanes(state_words(ctx), x);
}

template <class W>
inline void hash_init(typename W::ctx* ctx, uint64_t length_word) {
    std::memset(ctx, 0, sizeof *ctx);
    store_state_word<W>(ctx, layout<W>::length_word_index, length_word);
}

// Appends bytes through buf; every time buf fills it gets its block step at once, so
// buf_len stays below the rate between calls.
template <class W>
inline void hash_absorb(typename W::ctx* ctx, const uint8_t* data, uint64_t len) {
    while (len > 0) {
        const uint64_t buffered = load_buf_len(ctx);
        const uint64_t room = W::rate - buffered;
        const uint64_t n = len < room ? len : room;
        std::memcpy(buf_bytes(ctx) + buffered, data, n);
        store_buf_len(ctx, buffered + n);
        data += n;
        len -= n;
        if (buffered + n == W::rate) {
            hash_process_block<W>(ctx, buf_bytes(ctx));
            store_buf_len(ctx, 0);
        }
    }
}

// The block-wise absorb of the vector libraries. It leaves state, buf_len and the first
// buf_len bytes of buf as hash_absorb does, but whole blocks travel differently:
//   1. a partly filled buf is topped up; if that fills it, buffer_step(ctx, buf) runs
//      and buf_len returns to 0, otherwise the call has used all its bytes and ends;
//   2. every whole block that follows goes in one call block_run(ctx, data, nblocks),
//      read where it lies, never through buf;
//   3. the remaining bytes (fewer than a block) go to the start of buf.
// The libraries differ only in the two hooks: a multi-block absorber with one block for
// the filled buffer (AVX2 libraries), or a single block step (multi-path libraries), and
// an absorber fixed at build time or chosen at run time for the run of blocks.
template <class W, class BufferStep, class BlockRun>
VESK_ALWAYS_INLINE void absorb_blockwise(typename W::ctx* ctx, const uint8_t* data, uint64_t len,
                                         BufferStep buffer_step, BlockRun block_run) {
    constexpr uint64_t R = W::rate;
    if (len == 0) return;
    if (const uint64_t buffered = load_buf_len(ctx); buffered > 0) {
        const uint64_t room = R - buffered;
        const uint64_t take = len < room ? len : room;
        std::memcpy(buf_bytes(ctx) + buffered, data, take);
        store_buf_len(ctx, buffered + take);
        if (buffered + take < R) return;
        buffer_step(ctx, buf_bytes(ctx));
        store_buf_len(ctx, 0);
        data += take;
        len -= take;
    }
    if (len >= R) {
        const uint64_t nblocks = len / R;
        block_run(ctx, data, nblocks);
        data += nblocks * R;
        len -= nblocks * R;
    }
    if (len > 0) {
        std::memcpy(buf_bytes(ctx), data, len);
        store_buf_len(ctx, len);
    }
}

// Fills block with the buffered bytes and 0xFF after them (the padding rule).
template <class W>
VESK_ALWAYS_INLINE void pad_rate(const typename W::ctx* ctx, uint8_t (&block)[W::rate]) {
    const uint64_t n = load_buf_len(ctx);
    std::memcpy(block, buf_bytes(ctx), n);
    std::memset(block + n, 0xFF, W::rate - n);
}

// pad_rate and one block step when bytes are buffered, then the bare permutation and
// the digest. The context is left permuted with buf_len 0 and may go on.
template <class W, class Permute>
VESK_ALWAYS_INLINE void final_step(typename W::ctx* ctx, uint8_t* digest, Permute permute) {
    if (load_buf_len(ctx) > 0) {
        uint8_t block[W::rate];
        pad_rate<W>(ctx, block);
        block_step<W>(ctx, block, permute);
        store_buf_len(ctx, 0);
    }
    permute(ctx);
    squeeze_rate<W>(ctx, digest);
}

// The scalar final: final_step's sequence on the scalar block step above.
template <class W>
inline void hash_final(typename W::ctx* ctx, uint8_t* digest) {
    if (load_buf_len(ctx) > 0) {
        uint8_t block[W::rate];
        pad_rate<W>(ctx, block);
        hash_process_block<W>(ctx, block);
        store_buf_len(ctx, 0);
    }
    vesk_permute<W>(state_words(ctx));
    squeeze_rate<W>(ctx, digest);
}

// What the shared one-shot and bit-length entry need of a library: its absorb and final.
// The portable libraries plug in the functions above; other libraries plug in their own.
template <class W>
struct portable_ops {
    static void absorb(typename W::ctx* ctx, const uint8_t* data, uint64_t len) {
        hash_absorb<W>(ctx, data, len);
    }
    static void final(typename W::ctx* ctx, uint8_t* digest) { hash_final<W>(ctx, digest); }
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

// The bit-length entry of every library. OneShot hashes whole bytes with length word
// 8 * len; for a partial last byte the whole bytes and the partial byte go through
// Ops::absorb into a context whose length word is the exact bit count, and Ops::final
// writes the digest.
template <class W, class Ops, void (*OneShot)(const uint8_t*, uint64_t, uint8_t*)>
VESK_ALWAYS_INLINE int morvane(int digest_bits, const void* data, uint64_t data_bits,
                               uint8_t* digest) {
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

VESK_NAMESPACE_END
