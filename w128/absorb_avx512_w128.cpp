// W128 multi-block absorber on AVX-512: a run of whole 128-byte blocks with the state in
// six 512-bit registers from the first block to the last.
//
// Register layout: Rk holds row k (lanes 4k .. 4k + 3) as it lies in memory, so the 128-bit
// slot c of Rk (elements 2c, 2c + 1: low half, high half) is the lane of column c. The
// state is loaded with six unaligned 64-byte loads at entry and stored the same way at
// exit; the rate is R0, R1 and the capacity R2 .. R5.
//
// Per block: save R2 .. R5, run the 40 rounds (unrolled), XOR the saved rows back, then
// XOR the block into R0, R1 straight from the caller's memory (the message enters after
// the permutation). A round, every value taken from the rows as they stand at its start:
//   terms   Tb = Rb ^ R(b+2) ^ (R(b+1) & R(b+3)), b mod 6; one vpandq and one vpternlogq,
//           0x69 (complemented) for b = 0, 1, 3, 4 and 0x96 for b = 2, 5. Slot c of Tb is
//           the term of column c at position b.
//   select  row k, (a0 .. a3) = TERM_ASSIGNMENT[k]: P = vpermt2q(Ta0, PLO, Ta1) is
//           (Ta0 slot 0, Ta1 slot 1) twice, Q = vpermt2q(Ta2, PHI, Ta3) is (Ta2 slot 2,
//           Ta3 slot 3) twice, and S = vshufi64x2(P, Q, 0x44) has slot c of Ta_c in slot c.
//   mix     U = S ^ (S with slots 2, 3, 0, 1), U ^= (U with slots 1, 0, 3, 2), both by
//           vshufi64x2: every slot of U is the XOR of all four of S, and X = S ^ U has in
//           slot c the XOR of the other three.
//   rotate  Xs = X with the halves of every slot exchanged (vshufpd 0x55). With s the
//           lane's amount, A = (X << s) | (Xs >> (64 - s)) and B = (Xs << (s - 64)) |
//           (X >> (128 - s)); the new Rk is A, with B in the lanes rotating by 64 or more
//           (opmask Mk). A count outside 0 .. 63 (negative ones included) shifts every bit
//           out, so the form that is not selected is never needed for its value.
//   const   R5 ^= the round's row of RC_AVX512, which reaches lane 23 only. Lane 23 rotates
//           by 127 and so takes the B form: the row is XORed into B of row 5 before the
//           merge, which gives the same R5 one operation earlier in the next round's chain.
//
// Held in registers for the whole call: R0 .. R5; CNT0 .. CNT5 (the amounts s of each
// row), V64 and V128, from which every round forms its counts 64 - s, s - 64 and 128 - s
// again with three vpsubq per row; PLO and PHI; and the opmasks M0 .. M5. Only the four
// saved capacity rows wait in memory, once per block.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "i2_w128.hpp"
#include "tables_w128.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

namespace vesk {

// The tables of this kernel alone. They have internal linkage: each is defined once, here.
//
//   SHIFTROWS_COUNTS_AVX512_W128[r]  row r's amounts, SIGMA[4r + c] in elements 2c, 2c + 1
//   SHIFT64_AVX512_ALL               64 in every element
//   SHIFT128_AVX512_ALL              128 in every element
//   BUILD_PERM_LO_AVX512_W128        vpermt2q indices: slot 0 of the first source, slot 1
//                                    of the second (indices 8 .. 15), in both 256-bit halves
//   BUILD_PERM_HI_AVX512_W128        the same for slots 2 and 3
//   SHIFT_MASKS_AVX512_W128[r]       opmask of the elements of row r whose lanes rotate by
//                                    64 or more

constexpr std::array<avx512_row, 6> SHIFTROWS_COUNTS_AVX512_W128 = [] {
    std::array<avx512_row, 6> t{};
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t e = 0; e < 8; ++e) t[r].w[e] = static_cast<uint64_t>(SIGMA[4 * r + e / 2]);
    return t;
}();

constexpr avx512_row splat_row(uint64_t v) { return {{v, v, v, v, v, v, v, v}}; }
constexpr avx512_row SHIFT64_AVX512_ALL = splat_row(64);
constexpr avx512_row SHIFT128_AVX512_ALL = splat_row(128);

// Element e of the result takes the element of the same place in lane `first_slot + (e / 2)
// % 2`, from the first source for an even lane and the second for an odd one.
constexpr avx512_row build_perm(uint64_t first_slot) {
    avx512_row t{};
    for (uint64_t e = 0; e < 8; ++e) {
        const uint64_t slot = first_slot + (e / 2) % 2;
        t.w[e] = 8 * (slot % 2) + 2 * slot + e % 2;
    }
    return t;
}
constexpr avx512_row BUILD_PERM_LO_AVX512_W128 = build_perm(0);
constexpr avx512_row BUILD_PERM_HI_AVX512_W128 = build_perm(2);

constexpr std::array<uint8_t, 6> SHIFT_MASKS_AVX512_W128 = [] {
    std::array<uint8_t, 6> t{};
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            if (SIGMA[4 * r + c] >= 64) t[r] = static_cast<uint8_t>(t[r] | (3u << (2 * c)));
    return t;
}();

static_assert(SHIFTROWS_COUNTS_AVX512_W128[0].w[0] == 1 &&
              SHIFTROWS_COUNTS_AVX512_W128[0].w[1] == 1 &&
              SHIFTROWS_COUNTS_AVX512_W128[0].w[6] == 118 &&
              SHIFTROWS_COUNTS_AVX512_W128[5].w[7] == 127);
static_assert(BUILD_PERM_LO_AVX512_W128.w[0] == 0 && BUILD_PERM_LO_AVX512_W128.w[1] == 1 &&
              BUILD_PERM_LO_AVX512_W128.w[2] == 10 && BUILD_PERM_LO_AVX512_W128.w[3] == 11 &&
              BUILD_PERM_LO_AVX512_W128.w[4] == 0 && BUILD_PERM_LO_AVX512_W128.w[7] == 11);
static_assert(BUILD_PERM_HI_AVX512_W128.w[0] == 4 && BUILD_PERM_HI_AVX512_W128.w[1] == 5 &&
              BUILD_PERM_HI_AVX512_W128.w[2] == 14 && BUILD_PERM_HI_AVX512_W128.w[3] == 15 &&
              BUILD_PERM_HI_AVX512_W128.w[4] == 4 && BUILD_PERM_HI_AVX512_W128.w[7] == 15);
static_assert(SHIFT_MASKS_AVX512_W128[0] == 0xc0 && SHIFT_MASKS_AVX512_W128[1] == 0x30 &&
              SHIFT_MASKS_AVX512_W128[2] == 0x30 && SHIFT_MASKS_AVX512_W128[3] == 0xcf &&
              SHIFT_MASKS_AVX512_W128[4] == 0x30 && SHIFT_MASKS_AVX512_W128[5] == 0xcf);

// The counts formed at run time are the count vectors of the other AVX-512 kernels, and
// the masks their rotation masks (both wrap modulo 2^64 the same way).
consteval bool counts_match_rotation_tables() {
    for (std::size_t r = 0; r < 6; ++r) {
        if (SHIFT_MASKS_AVX512_W128[r] != ROTATION_MASKS_W128[r]) return false;
        for (std::size_t e = 0; e < 8; ++e) {
            const uint64_t s = SHIFTROWS_COUNTS_AVX512_W128[r].w[e];
            const uint64_t v64 = SHIFT64_AVX512_ALL.w[e], v128 = SHIFT128_AVX512_ALL.w[e];
            const auto& want = ROTATION_COUNTS_AVX512_W128[r];
            if (s != want[COUNT_S].w[e] || v64 - s != want[COUNT_64_MINUS_S].w[e] ||
                s - v64 != want[COUNT_S_MINUS_64].w[e] || v128 - s != want[COUNT_128_MINUS_S].w[e])
                return false;
        }
    }
    return true;
}
static_assert(counts_match_rotation_tables());

// The round constant may join row 5 before the merge: its row is zero in every element
// that row 5 takes from the A form.
consteval bool constants_lie_in_b_form_of_row_5() {
    for (const avx512_row& row : RC_AVX512)
        for (std::size_t e = 0; e < 8; ++e)
            if (row.w[e] != 0 && ((SHIFT_MASKS_AVX512_W128[5] >> e) & 1) == 0) return false;
    return true;
}
static_assert(constants_lie_in_b_form_of_row_5());

// The selection on labels: element e of a term vector is (term b, element e). For every
// output row, vpermt2q with PLO and PHI followed by vshufi64x2 0x44 leaves in slot c the
// slot c of the term that TERM_ASSIGNMENT hands the row from column c.
struct element_label {
    int term;
    uint64_t element;
};
consteval bool selection_takes_assigned_terms() {
    for (int k = 0; k < 6; ++k) {
        const int* a = TERM_ASSIGNMENT[k];
        auto permute2 = [](int first, int second, const avx512_row& idx) {
            std::array<element_label, 8> out{};
            for (std::size_t e = 0; e < 8; ++e)
                out[e] = {idx.w[e] < 8 ? first : second, idx.w[e] % 8};
            return out;
        };
        const auto p = permute2(a[0], a[1], BUILD_PERM_LO_AVX512_W128);
        const auto q = permute2(a[2], a[3], BUILD_PERM_HI_AVX512_W128);
        // vshufi64x2 0x44: slots (first 0, first 1, second 0, second 1).
        for (std::size_t e = 0; e < 8; ++e) {
            const element_label got = e < 4 ? p[e] : q[e - 4];
            const std::size_t c = e / 2;
            if (got.term != a[c] || got.element != e) return false;
        }
    }
    return true;
}
static_assert(selection_takes_assigned_terms());

}  // namespace vesk

// GCC 12 reports the self-initialised placeholder operand inside its own AVX-512 shift and
// shuffle intrinsics as maybe-uninitialized once enough of them are inlined into one body.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

VESK_NAMESPACE_BEGIN
namespace w128 {
namespace {

static_assert(VESK_ISA_LEVEL >= 2, "the absorber is built for AVX-512");

struct absorb_constants {
    __m512i cnt[6];
    __m512i v64, v128, plo, phi;
    __mmask8 m[6];
};

VESK_ALWAYS_INLINE __m512i table_row(const avx512_row* row) {
    return _mm512_load_si512(row->w);
}

// The compiler no longer knows where p points, so it reads the table where it lies
// instead of folding the values into constants of its own.
template <class T>
VESK_ALWAYS_INLINE const T* opaque(const T* p) {
    __asm__("" : "+r"(p));
    return p;
}

// One byte straight from memory into an opmask register (kmovb). Through the intrinsic
// the compiler would go by way of a general register.
VESK_ALWAYS_INLINE __mmask8 load_mask(const uint8_t* p) {
    __mmask8 m;
    __asm__("kmovb %1, %0" : "=Yk"(m) : "m"(*p));
    return m;
}

// Tb with the AND first: it is dead afterwards, so vpternlogq may overwrite it in place.
template <int B>
VESK_ALWAYS_INLINE __m512i term(const __m512i (&r)[6]) {
    const __m512i both = _mm512_and_si512(r[(B + 1) % 6], r[(B + 3) % 6]);
    constexpr int table = term_is_complemented(B) ? 0x69 : 0x96;
    return _mm512_ternarylogic_epi64(both, r[B], r[(B + 2) % 6], table);
}

// The new row K from the six terms of the round; row 5 with the round constant `rc` added.
template <int K>
VESK_ALWAYS_INLINE __m512i output_row(const __m512i (&t)[6], const absorb_constants& c,
                                      const avx512_row* rc = nullptr) {
    constexpr const int* a = TERM_ASSIGNMENT[K];
    const __m512i p = _mm512_permutex2var_epi64(t[a[0]], c.plo, t[a[1]]);
    const __m512i q = _mm512_permutex2var_epi64(t[a[2]], c.phi, t[a[3]]);
    const __m512i s = _mm512_shuffle_i64x2(p, q, 0x44);

    __m512i u = _mm512_xor_si512(s, _mm512_shuffle_i64x2(s, s, 0x4e));
    u = _mm512_xor_si512(u, _mm512_shuffle_i64x2(u, u, 0xb1));
    const __m512i x = _mm512_xor_si512(s, u);

    // Written out: with both sources the same, the compiler would emit vpermilpd instead.
    __m512i xs;
    __asm__("vshufpd $0x55, %1, %1, %0" : "=v"(xs) : "v"(x));
    const __m512i n = c.cnt[K];
    const __m512i a_form = _mm512_or_si512(_mm512_sllv_epi64(x, n),
                                           _mm512_srlv_epi64(xs, _mm512_sub_epi64(c.v64, n)));
    __m512i b_form = _mm512_or_si512(_mm512_sllv_epi64(xs, _mm512_sub_epi64(n, c.v64)),
                                     _mm512_srlv_epi64(x, _mm512_sub_epi64(c.v128, n)));
    if constexpr (K == 5) b_form = _mm512_xor_si512(b_form, table_row(rc));
    return _mm512_mask_blend_epi64(c.m[K], a_form, b_form);
}

VESK_ALWAYS_INLINE void vector_round(__m512i (&r)[6], absorb_constants& c, const avx512_row* rc) {
    // A fresh view of the amounts in every round, so that the counts derived from them are
    // formed again here instead of once for the whole call.
    __asm__("" : "+v"(c.cnt[0]), "+v"(c.cnt[1]), "+v"(c.cnt[2]), "+v"(c.cnt[3]), "+v"(c.cnt[4]),
                 "+v"(c.cnt[5]));
    const __m512i t[6] = {term<0>(r), term<1>(r), term<2>(r), term<3>(r), term<4>(r), term<5>(r)};
    r[0] = output_row<0>(t, c);
    r[1] = output_row<1>(t, c);
    r[2] = output_row<2>(t, c);
    r[3] = output_row<3>(t, c);
    r[4] = output_row<4>(t, c);
    r[5] = output_row<5>(t, c, rc);
}

template <std::size_t... I>
VESK_ALWAYS_INLINE void permute_rows(__m512i (&r)[6], absorb_constants& c, const avx512_row* rc,
                                     std::index_sequence<I...>) {
    (vector_round(r, c, rc + I), ...);
}

}  // namespace

void avx512_process_full_blocks_i2(vesk_w128_hash_ctx* ctx, const uint8_t* data,
                                   uint64_t nblocks) {
    if (nblocks == 0) return;
    // The state is reached through a byte pointer: the record may lie at any address, also
    // one that its declared 16-byte alignment does not allow.
    //
    // What lives from one block to the next is held in plain variables: the compiler keeps
    // those in registers, where it would store an array of six rows to the frame and load
    // it again on every pass.
    uint8_t* const state = reinterpret_cast<uint8_t*>(ctx) + offsetof(vesk_w128_hash_ctx, state);
    __m512i r0 = _mm512_loadu_si512(state + 0), r1 = _mm512_loadu_si512(state + 64),
            r2 = _mm512_loadu_si512(state + 128), r3 = _mm512_loadu_si512(state + 192),
            r4 = _mm512_loadu_si512(state + 256), r5 = _mm512_loadu_si512(state + 320);

    const avx512_row* counts = opaque(SHIFTROWS_COUNTS_AVX512_W128.data());
    const __m512i cnt0 = table_row(counts + 0), cnt1 = table_row(counts + 1),
                  cnt2 = table_row(counts + 2), cnt3 = table_row(counts + 3),
                  cnt4 = table_row(counts + 4), cnt5 = table_row(counts + 5);
    const __m512i v64 = table_row(opaque(&SHIFT64_AVX512_ALL));
    const __m512i v128 = table_row(opaque(&SHIFT128_AVX512_ALL));
    const __m512i plo = table_row(opaque(&BUILD_PERM_LO_AVX512_W128));
    const __m512i phi = table_row(opaque(&BUILD_PERM_HI_AVX512_W128));
    const uint8_t* masks = SHIFT_MASKS_AVX512_W128.data();
    const __mmask8 m0 = load_mask(masks + 0), m1 = load_mask(masks + 1),
                   m2 = load_mask(masks + 2), m3 = load_mask(masks + 3),
                   m4 = load_mask(masks + 4), m5 = load_mask(masks + 5);

    do {
        // The capacity waits in this frame: the rounds need every register.
        alignas(64) __m512i saved[4] = {r2, r3, r4, r5};
        __asm__("" : "+m"(saved));

        __m512i r[6] = {r0, r1, r2, r3, r4, r5};
        absorb_constants c = {{cnt0, cnt1, cnt2, cnt3, cnt4, cnt5}, v64, v128, plo, phi,
                              {m0, m1, m2, m3, m4, m5}};
        const avx512_row* rc = opaque(RC_AVX512.data());
        permute_rows(r, c, rc, std::make_index_sequence<RC_AVX512.size()>{});

        r0 = _mm512_xor_si512(r[0], _mm512_loadu_si512(data));  // xor_rate
        r1 = _mm512_xor_si512(r[1], _mm512_loadu_si512(data + 64));
        r2 = _mm512_xor_si512(r[2], saved[0]);  // feed_forward
        r3 = _mm512_xor_si512(r[3], saved[1]);
        r4 = _mm512_xor_si512(r[4], saved[2]);
        r5 = _mm512_xor_si512(r[5], saved[3]);
        data += 128;
    } while (--nblocks != 0);

    _mm512_storeu_si512(state + 0, r0);
    _mm512_storeu_si512(state + 64, r1);
    _mm512_storeu_si512(state + 128, r2);
    _mm512_storeu_si512(state + 192, r3);
    _mm512_storeu_si512(state + 256, r4);
    _mm512_storeu_si512(state + 320, r5);
}

}  // namespace w128
VESK_NAMESPACE_END

#pragma GCC diagnostic pop
