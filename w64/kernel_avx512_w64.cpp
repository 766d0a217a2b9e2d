// The AVX-512 kernels of vesk_w64: the permutation on a state in memory, the multi-block
// absorber, the short path for messages under two blocks and the one-shot fast path. All
// run the AVX-512 round of the six-row layout (round_avx512_w64.hpp) as straight-line code
// and keep the state in the six row registers from load to store, or from the initial
// state to the digest, with no stack frame. They are entered only after cpu_has_avx512()
// has answered 1.
//
// The one-shots form a message's partial last block in registers with byte-masked loads,
// which neither read nor fault on bytes outside their mask: a message may end at the last
// readable byte of memory, and no tail byte is copied anywhere.
#include "i2_w64.hpp"
#include "round_avx512_w64.hpp"
#include "vesk_record.hpp"

VESK_NAMESPACE_BEGIN
namespace w64 {

namespace {

// A whole block read in place.
struct block_in_place {
    const uint8_t* p;
    VESK_ALWAYS_INLINE void operator()(__m256i& b0, __m256i& b1) const {
        b0 = load_row_avx2(p);
        b1 = load_row_avx2(p + 32);
    }
};

// The padded last block of r bytes at t, 1 <= r <= 63.
struct tail_block {
    const uint8_t* t;
    uint64_t r;
    VESK_ALWAYS_INLINE void operator()(__m256i& b0, __m256i& b1) const {
        masked_tail_block(t, r, b0, b1);
    }
};

VESK_ALWAYS_INLINE void store_digest(uint8_t* digest, const rows_avx512_w64& r) {
    store_row_avx2(digest, r[0]);
    store_row_avx2(digest + 32, r[1]);
}

}  // namespace

void permutation_i2_avx512(uint64_t* state) {
    __m256i r[6];
    load_rows_avx2(state, r);
    permute_rows_avx512_w64(r);
    store_rows_avx2(state, r);
}

// Two block steps per pass of the loop, then a third copy for an odd last block: 72
// rounds of straight-line code. The state is reached as bytes: the record may lie at any
// address.
void avx512_process_full_blocks_i2(vesk_w64_hash_ctx* ctx, const uint8_t* data,
                                   uint64_t nblocks) {
    if (nblocks == 0) return;
    __m256i r[6];
    load_rows_avx2(state_bytes(ctx), r);
    if (nblocks > 1) {
        const uint8_t* const pairs_end = data + 128 * (nblocks >> 1);
        do {
            block_step_rows_avx512_w64(r, block_in_place{data});
            block_step_rows_avx512_w64(r, block_in_place{data + 64});
            data += 128;
        } while (data != pairs_end);
    }
    if (nblocks & 1) block_step_rows_avx512_w64(r, block_in_place{data});
    store_rows_avx2(state_bytes(ctx), r);
}

// Four length classes, each straight-line: 0 (the bare permutation of the initial state),
// 1..63 (one padded block), 64 (one whole block) and 65..127 (a whole block, then a padded
// one). The first permutation of every class starts from the initial state and takes its
// specialised form.
void avx512_hash_i2_shortpath_w64(const uint8_t* data, uint64_t len, uint64_t length_word,
                                  uint8_t* digest) {
    __m256i r[6];
    if (len == 0) {
        initial_final_permutation_avx512_w64(r, length_word);
        store_digest(digest, r);
        return;
    }
    const __m256i f = first_block_feed_forward(length_word);
    if (len <= 63) {
        first_block_step_rows_avx512_w64(r, length_word, f, tail_block{data, len});
    } else {
        first_block_step_rows_avx512_w64(r, length_word, f, block_in_place{data});
        if (len != 64) block_step_rows_avx512_w64(r, tail_block{data + 64, len - 64});
    }
    final_permutation_avx512_w64(r);
    store_digest(digest, r);
}

// One block step per pass over the whole blocks, read in place, then the padded tail
// block, the final permutation and the digest. Below two blocks the short path hashes the
// message instead.
void avx512_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                             uint8_t* digest) {
    if (len <= 127) {
        avx512_hash_i2_shortpath_w64(data, len, length_word, digest);
        return;
    }
    __m256i r[6];
    initial_rows_avx512_w64(r, length_word);
    const uint8_t* const end = data + (len & ~uint64_t{63});
    const uint8_t* p = data;
    do {
        p += 64;
        block_step_rows_avx512_w64(r, block_in_place{p - 64});
    } while (p != end);
    if (const uint64_t tail = len & 63) block_step_rows_avx512_w64(r, tail_block{p, tail});
    final_permutation_avx512_w64(r);
    store_digest(digest, r);
}

}  // namespace w64
VESK_NAMESPACE_END
