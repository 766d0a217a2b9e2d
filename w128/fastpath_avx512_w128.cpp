// avx512_hash_i2_fastpath: the W128 digest of a whole message in one call, on the six
// 512-bit rows of round_avx512_w128.hpp from the initial state to the digest. No context
// is built and nothing is called: whole blocks are XORed into R0 and R1 straight from the
// caller's memory, and a last partial block comes from at most two byte-masked loads.
//
// Length classes and their permutations, every one inlined:
//   0          the final alone, on the initial state;
//   1..127     a block step on the tail from the initial state, the final;
//   128..255   a block step on data[0..127] from the initial state, a block step on the
//              tail when len > 128, the final;
//   256..      a loop over the len / 128 whole blocks, a block step on the tail when
//              len % 128 != 0, the final.
// A block step from the initial state folds round 0 (R0..R4 are zero) and needs no saved
// capacity: C2..C4 are zero and C5 is the initial R5, so the feed-forward is one XOR into
// R5, merged with round 39's constant row into K. A final forms only the digest rows in
// its last round; the four finals share the exit that completes row 1 and stores both.
//
// Tail block of t bytes (1..127) at q: block bytes 0..t-1 are q[0..t-1], the rest 0xFF.
// Each half that the message covers only in part is a zero-masking byte load under the
// mask 2^n - 1 (bytes under a clear mask bit are not accessed and cannot fault), blended
// over all-ones; a half the message covers whole is a plain load, one it does not reach
// is all-ones. No byte outside data[0..len-1] is read, and every byte is read before the
// two digest stores, so the digest may overlap the message.
//
// Registers and scratch: the rows, the terms of the round and most count vectors live in
// the 32 vector registers. What does not fit goes to the function's own stack frame,
// aligned to 64 bytes: in the block loop the capacity rows between block steps (they are
// C2..C5 of the next step), the constant rows and five count vectors, all fetched once
// before the loop; elsewhere saved capacity rows and a tail block waiting for its XOR.
// The split is the register allocator's; check it with objdump -d after changes.
#include "i2_w128.hpp"
#include "round_avx512_w128.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {
namespace {

constexpr uint64_t BLOCK_BYTES = 128;

// The tail block, built before the permutation of its step, in its shadow.
struct tail_block {
    message_rows_avx512_w128 m;
    VESK_ALWAYS_INLINE message_rows_avx512_w128 rows() const { return m; }
};

// The first n bytes at p (n = 1..63), 0xFF above them.
VESK_ALWAYS_INLINE __m512i partial_row(const uint8_t* p, uint64_t n) {
    const __mmask64 m = _cvtu64_mask64((uint64_t{1} << n) - 1);
    return _mm512_mask_blend_epi8(m, all_ones_avx512(), _mm512_maskz_loadu_epi8(m, p));
}

// The tail block of t = 1..127 bytes at q; exactly_64 is t == 64, tested by the caller
// once t > 64 is ruled out.
VESK_ALWAYS_INLINE tail_block load_tail(const uint8_t* q, uint64_t t, bool exactly_64) {
    if (t > 64) return {{_mm512_loadu_si512(q), partial_row(q + 64, t - 64)}};
    if (exactly_64) return {{_mm512_loadu_si512(q), all_ones_avx512()}};
    return {{partial_row(q, t), all_ones_avx512()}};
}

// The block step on the initial state r; k is RC_AVX512[39] ^ the initial R5, which adds
// the whole feed-forward in round 39.
template <class Block>
VESK_ALWAYS_INLINE void first_block_step(rows_avx512_w128& r, __m512i k, const Block& block) {
    permute_rows_avx512_w128<round_input::initial_state>(r, k);
    xor_block_rows_avx512_w128(r, block);
}

}  // namespace

void avx512_hash_i2_fastpath(const uint8_t* data, uint64_t len, uint64_t length_word,
                             uint8_t* digest) {
    // The initial state: zero but for the low half of lane 23 (element 6 of R5).
    const __m512i initial5 = _mm512_set_epi64(0, static_cast<int64_t>(length_word), 0, 0, 0, 0, 0, 0);
    rows_avx512_w128 r = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                          _mm512_setzero_si512(), _mm512_setzero_si512(), initial5};
    rate_rows_avx512_w128 out;

    if (len >= 2 * BLOCK_BYTES) {
        const uint8_t* const end = data + (len & ~(BLOCK_BYTES - 1));
        const uint8_t* p = data;
        do {
            block_step_rows_avx512_w128(r, whole_block_avx512_w128{p});
            p += BLOCK_BYTES;
        } while (p != end);
        const uint64_t t = len & (BLOCK_BYTES - 1);
        if (t != 0) block_step_rows_avx512_w128(r, load_tail(end, t, (len & 64) != 0));
        out = final_rows_avx512_w128<round_input::rows>(r);
    } else if (len == 0) {
        out = final_rows_avx512_w128<round_input::initial_state>(r);
    } else {
        const __m512i k = _mm512_xor_si512(table_row_avx512(RC_AVX512[39]), initial5);
        if (len < BLOCK_BYTES) {
            first_block_step(r, k, load_tail(data, len, len == 64));
            out = final_rows_avx512_w128<round_input::rows>(r);
        } else {
            first_block_step(r, k, whole_block_avx512_w128{data});
            if (len > BLOCK_BYTES) {
                const uint64_t t = len - BLOCK_BYTES;
                block_step_rows_avx512_w128(r, load_tail(data + BLOCK_BYTES, t, t == 64));
            }
            out = final_rows_avx512_w128<round_input::rows>(r);
        }
    }

    const __m512i row1 = finish_rate_row1_avx512_w128(out.row1_selected);
    _mm512_storeu_si512(digest, out.row0);
    _mm512_storeu_si512(digest + 64, row1);
}

}  // namespace w128
VESK_NAMESPACE_END
