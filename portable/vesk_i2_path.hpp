// The accelerated path of the multi-path libraries, written once for both widths: the
// kernel choice, the block step and the final on a context, the block-wise absorb, the
// whole-byte one-shot and the bit-length entry.
//
// Each library describes its width in a table T (i2_path_w64.cpp, i2_path_w128.cpp) and
// defines its entry points on the templates below. T holds:
//   W                            the width (vesk_width.hpp)
//   avx512_kernels, avx2_kernels the two kernel families, each with the same three:
//       permute(ctx)                             the permutation in place on ctx's state
//       absorb_blocks(ctx, data, nblocks)        the multi-block absorber
//       oneshot(data, len, length_word, digest)  the one-shot kernel
//   permute(ctx)                 the permutation that the block step and the final run
//   xor_bytes<N>(dst, src)       dst ^= src over N bytes, any alignment
//   squeeze_rate(ctx, digest)    the rate as the digest
//   and, to reach the library's own functions of those names: cpu_has_avx512(),
//   xor_rate(ctx, block), block_step (hash_process_block_i2), absorb (vesk_hash_absorb_i2)
//   and final (vesk_hash_final_i2).
// Nothing here needs the context, block or digest to be aligned: the context is reached
// as bytes (vesk_record.hpp), and the table's functions take any alignment too.
#pragma once

#include <cstdint>
#include <cstring>

#include "vesk_isa.hpp"
#include "vesk_record.hpp"
#include "vesk_stream.hpp"
#include "vesk_width.hpp"

VESK_NAMESPACE_BEGIN

// The kernel choice: call(T::avx512_kernels{}) when the probe answers 1,
// call(T::avx2_kernels{}) when it answers 0. The probe is asked anew at every choice and
// runs only at the first.
template <class T, class Call>
VESK_ALWAYS_INLINE void on_chosen_kernels(Call call) {
    if (T::cpu_has_avx512())
        call(typename T::avx512_kernels{});
    else
        call(typename T::avx2_kernels{});
}

// The permutation of the chosen kernel family, in place on ctx's state.
template <class T>
VESK_ALWAYS_INLINE void permute_chosen(typename T::W::ctx* ctx) {
    on_chosen_kernels<T>([ctx](auto kernels) VESK_ALWAYS_INLINE_LAMBDA { kernels.permute(ctx); });
}

// The block step: save the capacity (every state byte past the rate), permute, XOR the
// capacity back, XOR the block into the rate. The block is read only after the
// permutation and the feed-forward, so it may be the context's own buf.
template <class T>
VESK_ALWAYS_INLINE void block_step_i2(typename T::W::ctx* ctx, const uint8_t* block) {
    using W = typename T::W;
    uint8_t* capacity_bytes = state_bytes(ctx) + W::rate;
    uint64_t capacity[W::state_words - layout<W>::rate_words];
    std::memcpy(capacity, capacity_bytes, sizeof capacity);
    T::permute(ctx);
    // feed_forward
    T::template xor_bytes<sizeof capacity>(capacity_bytes,
                                           reinterpret_cast<const uint8_t*>(capacity));
    T::xor_rate(ctx, block);
}

// The final: a non-empty buf padded with 0xFF into a block of its own and given one block
// step, buf_len 0, then the bare permutation and the digest. Reads only the first buf_len
// bytes of buf and leaves buf as it was; the context stays permuted and may go on.
template <class T>
VESK_ALWAYS_INLINE void final_i2(typename T::W::ctx* ctx, uint8_t* digest) {
    if (const uint64_t n = load_buf_len(ctx); n != 0) {
        uint8_t block[T::W::rate];
        std::memcpy(block, buf_bytes(ctx), n);
        std::memset(block + n, 0xFF, sizeof block - n);
        T::block_step(ctx, block);
        store_buf_len(ctx, 0);
    }
    T::permute(ctx);
    T::squeeze_rate(ctx, digest);
}

// The block-wise absorb: a buffer that a top-up fills takes one block step; a run of
// whole blocks goes to the chosen multi-block absorber in one call.
template <class T>
VESK_ALWAYS_INLINE void absorb_i2(typename T::W::ctx* ctx, const uint8_t* data, uint64_t len) {
    using ctx_t = typename T::W::ctx;
    absorb_blockwise<typename T::W>(
        ctx, data, len, T::block_step,
        [](ctx_t* c, const uint8_t* blocks, uint64_t nblocks) VESK_ALWAYS_INLINE_LAMBDA {
            on_chosen_kernels<T>([&](auto kernels) VESK_ALWAYS_INLINE_LAMBDA {
                kernels.absorb_blocks(c, blocks, nblocks);
            });
        });
}

// The whole-byte one-shot: the chosen one-shot kernel with the length word 8 * len mod 2^64.
template <class T>
VESK_ALWAYS_INLINE void hash_i2(const uint8_t* data, uint64_t len, uint8_t* digest) {
    const uint64_t length_word = len << 3;
    on_chosen_kernels<T>([&](auto kernels) VESK_ALWAYS_INLINE_LAMBDA {
        kernels.oneshot(data, len, length_word, digest);
    });
}

// What the bit-length entry needs of the accelerated path: its absorb and final.
template <class T>
struct i2_ops {
    static void absorb(typename T::W::ctx* ctx, const uint8_t* data, uint64_t len) {
        T::absorb(ctx, data, len);
    }
    static void final(typename T::W::ctx* ctx, uint8_t* digest) { T::final(ctx, digest); }
};

// The bodies of the two exports, vesk_hash_i2 and Morvane.
template <class T>
VESK_ALWAYS_INLINE void export_hash_i2(const void* data, uint64_t len, uint8_t* digest) {
    hash_i2<T>(static_cast<const uint8_t*>(data), len, digest);
}

template <class T>
VESK_ALWAYS_INLINE int export_morvane(int digest_bits, const void* data, uint64_t data_bits,
                                      uint8_t* digest) {
    return morvane<typename T::W, i2_ops<T>, hash_i2<T>>(digest_bits, data, data_bits, digest);
}

VESK_NAMESPACE_END
