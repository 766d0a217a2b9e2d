// The AVX2 round and permutation of vesk_w128's accelerated path, expanded inline by the
// files built for AVX2 that use them: the multi-block absorber (kernel_avx2_w128.cpp), the
// one-shot fast path (fastpath_avx2_w128.cpp) and the block and final steps
// (i2_path_w128.cpp).
//
// Register layout (lane_pair), as in avx2/round_avx2_w128.hpp: G0..G11 are the 32-byte
// pieces of the 384-byte state, Gj = (lane 2j low, lane 2j high, lane 2j+1 low, lane 2j+1
// high); row k is G(2k) (columns 0, 1) and G(2k+1) (columns 2, 3).
//
// A round takes its first two steps, the terms and the term selection, from
// avx2/round_avx2_w128.hpp (the same instructions, VESK_W128_AND, _XOR, _NOT, _SELECT,
// give X and Y of each output row) and goes on with steps of its own:
//   mix     X' and Y' are X and Y with their 128-bit halves exchanged (vperm2i128 0x01);
//           G(2k) = Y ^ X' ^ Y', G(2k+1) = X ^ X' ^ Y'.
//   rotate  with xs = x with the 64-bit halves of each lane exchanged (vpshufd 0x4e):
//             short  (x << S) | (xs >> (64 - S))           lanes rotating by 1..63
//             long   (xs << (S - 64)) | (x >> (128 - S))   lanes rotating by 65..127
//           A register whose lanes are both short or both long takes that form; a mixed
//           one (G1, G3, G5, G7, G9, G11: one lane each way) computes both and keeps the
//           long form in the lane that needs it with vpblendvb and a lane mask. A count
//           outside 0..63 shifts in zeros, and only in the lane whose form is not kept.
//   const   lane 23 ^= RC_W128[r]: a zeroed register takes the 16 bytes of the entry as
//           its upper half (vinserti128) and is XORed into G11.
// 167 vector instructions: 12 AND, 58 XOR, 12 blends, 12 half exchanges, 12 pair
// exchanges, 18 + 18 shifts, 18 OR, 6 byte blends, 1 insertion.
//
// Registers. G0..G11 stay in twelve ymm registers for the whole permutation and a round
// works in the other four. Every constant is a memory operand of one read-only table:
// the count vectors, the two lane masks (loaded into a spare register for vpblendvb) and
// the all-ones vector. With the all-ones vector in a register the round would have three
// registers to work in, too few for a mixed rotation beside the terms still waiting for
// their rows: only an order that forms every term before mixing any row would fit, and it
// is slower than the one below. As in avx2/round_avx2_w128.hpp the round is one block of
// assembly with its registers chosen, in the order of a list schedule under this
// register limit, and ends with the few moves that put each new Gj in Gj's register.
//
// The tables are inline variables: one copy per library.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "avx2_vector.hpp"
#include "round_avx2_w128.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

namespace vesk {

// The constants of a round, one table read through one pointer.
//   counts[j][f]  the count vectors of register j, each lane's value in both of its
//                 elements, with S = SIGMA[2j] (lower lane) and SIGMA[2j + 1] (upper):
//                 f = 0: S, 1: 64 - S, 2: 128 - S, 3: S - 64 (negative values in two's
//                 complement; a variable shift by them gives 0)
//   upper_long    byte-select mask of vpblendvb (0, 0, -1, -1): the long form in the upper
//                 lane (G1, G7, G11)
//   lower_long    (-1, -1, 0, 0): the long form in the lower lane (G3, G5, G9)
//   ones          the all-ones vector, the complement mask of the round
struct round_constants_avx2_i2 {
    avx2_row counts[12][4];
    avx2_row upper_long;
    avx2_row lower_long;
    avx2_row ones;
};

enum rotation_count_avx2_i2 { I2_S = 0, I2_64_MINUS_S = 1, I2_128_MINUS_S = 2, I2_S_MINUS_64 = 3 };

inline constexpr round_constants_avx2_i2 ROUND_CONSTANTS_AVX2_I2_W128 = [] {
    round_constants_avx2_i2 t{};
    for (std::size_t j = 0; j < 12; ++j)
        for (std::size_t lane = 0; lane < 2; ++lane) {
            const int64_t s = SIGMA[2 * j + lane];
            const int64_t v[4] = {s, 64 - s, 128 - s, s - 64};
            for (std::size_t f = 0; f < 4; ++f)
                t.counts[j][f].w[2 * lane] = t.counts[j][f].w[2 * lane + 1] =
                    static_cast<uint64_t>(v[f]);
        }
    t.upper_long = {{0, 0, ~uint64_t{0}, ~uint64_t{0}}};
    t.lower_long = {{~uint64_t{0}, ~uint64_t{0}, 0, 0}};
    t.ones = {{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}};
    return t;
}();

static_assert(ROUND_CONSTANTS_AVX2_I2_W128.counts[1][I2_64_MINUS_S].w[0] == 9 &&
              ROUND_CONSTANTS_AVX2_I2_W128.counts[1][I2_64_MINUS_S].w[2] ==
                  static_cast<uint64_t>(-54) &&
              ROUND_CONSTANTS_AVX2_I2_W128.counts[11][I2_128_MINUS_S].w[3] == 1 &&
              ROUND_CONSTANTS_AVX2_I2_W128.counts[11][I2_S_MINUS_64].w[0] ==
                  static_cast<uint64_t>(-20));

// Rotation form of each register, from SIGMA: what the scheduled round below is written
// for, together with the table offsets that its operands use.
enum class rotation_form { short_form, long_form, long_upper, long_lower };

consteval rotation_form rotation_form_of(int j) {
    const bool lo_long = SIGMA[2 * j] >= 64, hi_long = SIGMA[2 * j + 1] >= 64;
    return lo_long == hi_long ? (lo_long ? rotation_form::long_form : rotation_form::short_form)
           : hi_long          ? rotation_form::long_upper
                              : rotation_form::long_lower;
}

consteval bool i2_round_as_scheduled() {
    constexpr rotation_form forms[12] = {
        rotation_form::short_form, rotation_form::long_upper, rotation_form::short_form,
        rotation_form::long_lower, rotation_form::short_form, rotation_form::long_lower,
        rotation_form::long_form,  rotation_form::long_upper, rotation_form::short_form,
        rotation_form::long_lower, rotation_form::long_form,  rotation_form::long_upper};
    for (int j = 0; j < 12; ++j)
        if (rotation_form_of(j) != forms[j]) return false;
    return offsetof(round_constants_avx2_i2, counts) == 0 &&
           offsetof(round_constants_avx2_i2, upper_long) == 32 * 48 &&
           offsetof(round_constants_avx2_i2, lower_long) == 32 * 49 &&
           offsetof(round_constants_avx2_i2, ones) == 32 * 50 && sizeof(rc128) == 16 &&
           round_tables_as_scheduled();
}
static_assert(i2_round_as_scheduled());

}  // namespace vesk

// Operands of the round of vesk_w128: count vector f of register j, mask m (0: long form in
// the upper lane, 1: in the lower lane) and the all-ones vector, all in
// ROUND_CONSTANTS_AVX2_I2_W128; the 16 bytes of this round's RC_W128 entry.
#define VESK_I2_COUNTS(j, f) "32*(4*" #j "+" #f ")(%[tab])"
#define VESK_I2_MASK(m) "32*(48+" #m ")(%[tab])"
#define VESK_I2_ONES "32*50(%[tab])"
#define VESK_W128_LOAD(d, mem) "vmovdqa " mem ", " VESK_W128_R(d) "\n\t"
#define VESK_W128_BLENDV(d, a, b, mask)                                          \
    "vpblendvb " VESK_W128_R(mask) ", " VESK_W128_R(b) ", " VESK_W128_R(a) ", " \
        VESK_W128_R(d) "\n\t"
#define VESK_W128_ZERO(d) VESK_W128_XOR(d, d, d)
#define VESK_W128_INSERT_RC(d, a) \
    "vinserti128 $1, (%[rc]), " VESK_W128_R(a) ", " VESK_W128_R(d) "\n\t"

// The round, one instruction a line, each marked with the step it belongs to.
#define VESK_W128_AVX2_I2_ROUND \
    VESK_W128_AND(t3, r4, r8)                      /* TE1 */ \
    VESK_W128_AND(t1, r8, r0)                      /* TE3 */ \
    VESK_W128_AND(t2, r2, r6)                      /* TE0 */ \
    VESK_W128_AND(t0, r0, r4)                      /* TE5 */ \
    VESK_W128_NOT(t3, t3, VESK_I2_ONES)            /* TE1 */ \
    VESK_W128_XOR(t1, t1, r10)                     /* TE3 */ \
    VESK_W128_XOR(t2, t2, r4)                      /* TE0 */ \
    VESK_W128_XOR(r4, r4, r8)                      /* TE2 */ \
    VESK_W128_NOT(r8, r8, VESK_I2_ONES)            /* TE4 */ \
    VESK_W128_XOR(t0, t0, r10)                     /* TE5 */ \
    VESK_W128_XOR(t3, t3, r6)                      /* TE1 */ \
    VESK_W128_XOR(t1, t1, r6)                      /* TE3 */ \
    VESK_W128_AND(r6, r6, r10)                     /* TE2 */ \
    VESK_W128_AND(r10, r10, r2)                    /* TE4 */ \
    VESK_W128_XOR(r8, r8, r0)                      /* TE4 */ \
    VESK_W128_XOR(r0, t2, r0)                      /* TE0 */ \
    VESK_W128_XOR(t2, r1, r5)                      /* TO0 */ \
    VESK_W128_XOR(t3, t3, r2)                      /* TE1 */ \
    VESK_W128_XOR(r6, r4, r6)                      /* TE2 */ \
    VESK_W128_AND(r4, r3, r7)                      /* TO0 */ \
    VESK_W128_XOR(r2, t0, r2)                      /* TE5 */ \
    VESK_W128_NOT(t0, r3, VESK_I2_ONES)            /* TO1 */ \
    VESK_W128_XOR(r8, r8, r10)                     /* TE4 */ \
    VESK_W128_AND(r10, r5, r9)                     /* TO1 */ \
    VESK_W128_NOT(t1, t1, VESK_I2_ONES)            /* TE3 */ \
    VESK_W128_XOR(r4, t2, r4)                      /* TO0 */ \
    VESK_W128_AND(t2, r7, r11)                     /* TO2 */ \
    VESK_W128_XOR(t0, t0, r7)                      /* TO1 */ \
    VESK_W128_NOT(r7, r7, VESK_I2_ONES)            /* TO3 */ \
    VESK_W128_NOT(r0, r0, VESK_I2_ONES)            /* TE0 */ \
    VESK_W128_NOT(r4, r4, VESK_I2_ONES)            /* TO0 */ \
    VESK_W128_XOR(t2, t2, r5)                      /* TO2 */ \
    VESK_W128_AND(r5, r1, r5)                      /* TO5 */ \
    VESK_W128_XOR(t0, t0, r10)                     /* TO1 */ \
    VESK_W128_XOR(r10, r11, r3)                    /* TO5 */ \
    VESK_W128_AND(r3, r11, r3)                     /* TO4 */ \
    VESK_W128_XOR(r11, r7, r11)                    /* TO3 */ \
    VESK_W128_XOR(r7, r9, r1)                      /* TO4 */ \
    VESK_W128_AND(r1, r9, r1)                      /* TO3 */ \
    VESK_W128_XOR(t2, t2, r9)                      /* TO2 */ \
    VESK_W128_XOR(r5, r10, r5)                     /* TO5 */ \
    VESK_W128_SELECT(r10, r4, t0)                  /* row 5 Y */ \
    VESK_W128_SELECT(r4, t0, r4)                   /* row 2 Y */ \
    VESK_W128_XOR(r3, r7, r3)                      /* TO4 */ \
    VESK_W128_XOR(t0, r11, r1)                     /* TO3 */ \
    VESK_W128_SELECT(r9, r2, t3)                   /* row 3 X */ \
    VESK_W128_SELECT(r7, r8, t1)                   /* row 5 X */ \
    VESK_W128_SELECT(r1, t3, r6)                   /* row 0 X */ \
    VESK_W128_HALVES(t3, r10)                      /* row 5 mix */ \
    VESK_W128_NOT(r3, r3, VESK_I2_ONES)            /* TO4 */ \
    VESK_W128_SELECT(r11, r5, t0)                  /* row 1 Y */ \
    VESK_W128_SELECT(t0, t0, t2)                   /* row 4 Y */ \
    VESK_W128_SELECT(r2, r0, r2)                   /* row 4 X */ \
    VESK_W128_SELECT(r8, t1, r8)                   /* row 2 X */ \
    VESK_W128_SELECT(t1, r6, r0)                   /* row 1 X */ \
    VESK_W128_SELECT(r0, r3, r5)                   /* row 0 Y */ \
    VESK_W128_SELECT(t2, t2, r3)                   /* row 3 Y */ \
    VESK_W128_HALVES(r6, r1)                       /* row 0 mix */ \
    VESK_W128_HALVES(r3, r11)                      /* row 1 mix */ \
    VESK_W128_HALVES(r5, r7)                       /* row 5 mix */ \
    VESK_W128_XOR(r7, r7, t3)                      /* row 5 mix */ \
    VESK_W128_XOR(r1, r1, r6)                      /* row 0 mix */ \
    VESK_W128_XOR(r7, r7, r5)                      /* row 5 mix */ \
    VESK_W128_XOR(r10, r10, r5)                    /* row 5 mix */ \
    VESK_W128_HALVES(r5, r4)                       /* row 2 mix */ \
    VESK_W128_XOR(t3, r10, t3)                     /* row 5 mix */ \
    VESK_W128_HALVES(r10, r0)                      /* row 0 mix */ \
    VESK_W128_XOR(r0, r0, r10)                     /* row 0 mix */ \
    VESK_W128_XOR(r0, r0, r6)                      /* row 0 mix */ \
    VESK_W128_HALVES(r6, r9)                       /* row 3 mix */ \
    VESK_W128_XOR(r1, r1, r10)                     /* row 0 mix */ \
    VESK_W128_HALVES(r10, t1)                      /* row 1 mix */ \
    VESK_W128_XOR(t1, t1, r3)                      /* row 1 mix */ \
    VESK_W128_XOR(r9, r9, r6)                      /* row 3 mix */ \
    VESK_W128_XOR(r11, r11, r10)                   /* row 1 mix */ \
    VESK_W128_XOR(r10, t1, r10)                    /* row 1 mix */ \
    VESK_W128_HALVES(t1, t0)                       /* row 4 mix */ \
    VESK_W128_XOR(r11, r11, r3)                    /* row 1 mix */ \
    VESK_W128_HALVES(r3, r8)                       /* row 2 mix */ \
    VESK_W128_XOR(r8, r8, r5)                      /* row 2 mix */ \
    VESK_W128_XOR(r4, r4, r3)                      /* row 2 mix */ \
    VESK_W128_XOR(r4, r4, r5)                      /* row 2 mix */ \
    VESK_W128_HALVES(r5, t2)                       /* row 3 mix */ \
    VESK_W128_XOR(r8, r8, r3)                      /* row 2 mix */ \
    VESK_W128_HALVES(r3, r2)                       /* row 4 mix */ \
    VESK_W128_XOR(r2, r2, t1)                      /* row 4 mix */ \
    VESK_W128_XOR(t2, t2, r5)                      /* row 3 mix */ \
    VESK_W128_XOR(r9, r9, r5)                      /* row 3 mix */ \
    VESK_W128_PAIRS(r5, r7)                        /* G11 rotation */ \
    VESK_W128_XOR(r6, t2, r6)                      /* row 3 mix */ \
    VESK_W128_PAIRS(t2, r1)                        /* G1 rotation */ \
    VESK_W128_XOR(t0, t0, r3)                      /* row 4 mix */ \
    VESK_W128_XOR(r3, r2, r3)                      /* row 4 mix */ \
    VESK_W128_SHL(r2, r7, VESK_I2_COUNTS(11, 0))   /* G11 rotation */ \
    VESK_W128_SHR(r7, r7, VESK_I2_COUNTS(11, 2))   /* G11 rotation */ \
    VESK_W128_XOR(t1, t0, t1)                      /* row 4 mix */ \
    VESK_W128_SHR(t0, r5, VESK_I2_COUNTS(11, 1))   /* G11 rotation */ \
    VESK_W128_SHL(r5, r5, VESK_I2_COUNTS(11, 3))   /* G11 rotation */ \
    VESK_W128_OR(t0, r2, t0)                       /* G11 rotation */ \
    VESK_W128_PAIRS(r2, r10)                       /* G3 rotation */ \
    VESK_W128_OR(r5, r5, r7)                       /* G11 rotation */ \
    VESK_W128_LOAD(r7, VESK_I2_MASK(0))            /* G11 rotation */ \
    VESK_W128_BLENDV(t0, t0, r5, r7)               /* G11 rotation */ \
    VESK_W128_SHL(r7, r1, VESK_I2_COUNTS(1, 0))    /* G1 rotation */ \
    VESK_W128_SHR(r5, t2, VESK_I2_COUNTS(1, 1))    /* G1 rotation */ \
    VESK_W128_SHL(t2, t2, VESK_I2_COUNTS(1, 3))    /* G1 rotation */ \
    VESK_W128_SHR(r1, r1, VESK_I2_COUNTS(1, 2))    /* G1 rotation */ \
    VESK_W128_OR(r7, r7, r5)                       /* G1 rotation */ \
    VESK_W128_PAIRS(r5, r8)                        /* G5 rotation */ \
    VESK_W128_OR(t2, t2, r1)                       /* G1 rotation */ \
    VESK_W128_LOAD(r1, VESK_I2_MASK(0))            /* G1 rotation */ \
    VESK_W128_BLENDV(r1, r7, t2, r1)               /* G1 rotation */ \
    VESK_W128_PAIRS(t2, r0)                        /* G0 rotation */ \
    VESK_W128_SHL(r7, r10, VESK_I2_COUNTS(3, 0))   /* G3 rotation */ \
    VESK_W128_SHR(r10, r10, VESK_I2_COUNTS(3, 2))  /* G3 rotation */ \
    VESK_W128_SHL(r0, r0, VESK_I2_COUNTS(0, 0))    /* G0 rotation */ \
    VESK_W128_SHR(t2, t2, VESK_I2_COUNTS(0, 1))    /* G0 rotation */ \
    VESK_W128_OR(r0, r0, t2)                       /* G0 rotation */ \
    VESK_W128_SHR(t2, r2, VESK_I2_COUNTS(3, 1))    /* G3 rotation */ \
    VESK_W128_SHL(r2, r2, VESK_I2_COUNTS(3, 3))    /* G3 rotation */ \
    VESK_W128_OR(t2, r7, t2)                       /* G3 rotation */ \
    VESK_W128_PAIRS(r7, r9)                        /* G7 rotation */ \
    VESK_W128_OR(r2, r2, r10)                      /* G3 rotation */ \
    VESK_W128_LOAD(r10, VESK_I2_MASK(1))           /* G3 rotation */ \
    VESK_W128_BLENDV(r2, t2, r2, r10)              /* G3 rotation */ \
    VESK_W128_PAIRS(r10, r11)                      /* G2 rotation */ \
    VESK_W128_SHL(t2, r8, VESK_I2_COUNTS(5, 0))    /* G5 rotation */ \
    VESK_W128_SHR(r8, r8, VESK_I2_COUNTS(5, 2))    /* G5 rotation */ \
    VESK_W128_SHL(r11, r11, VESK_I2_COUNTS(2, 0))  /* G2 rotation */ \
    VESK_W128_SHR(r10, r10, VESK_I2_COUNTS(2, 1))  /* G2 rotation */ \
    VESK_W128_OR(r10, r11, r10)                    /* G2 rotation */ \
    VESK_W128_SHR(r11, r5, VESK_I2_COUNTS(5, 1))   /* G5 rotation */ \
    VESK_W128_SHL(r5, r5, VESK_I2_COUNTS(5, 3))    /* G5 rotation */ \
    VESK_W128_OR(t2, t2, r11)                      /* G5 rotation */ \
    VESK_W128_PAIRS(r11, r3)                       /* G9 rotation */ \
    VESK_W128_OR(r8, r5, r8)                       /* G5 rotation */ \
    VESK_W128_LOAD(r5, VESK_I2_MASK(1))            /* G5 rotation */ \
    VESK_W128_BLENDV(r5, t2, r8, r5)               /* G5 rotation */ \
    VESK_W128_PAIRS(t2, r4)                        /* G4 rotation */ \
    VESK_W128_SHL(r8, r9, VESK_I2_COUNTS(7, 0))    /* G7 rotation */ \
    VESK_W128_SHR(r9, r9, VESK_I2_COUNTS(7, 2))    /* G7 rotation */ \
    VESK_W128_SHL(r4, r4, VESK_I2_COUNTS(4, 0))    /* G4 rotation */ \
    VESK_W128_SHR(t2, t2, VESK_I2_COUNTS(4, 1))    /* G4 rotation */ \
    VESK_W128_OR(r4, r4, t2)                       /* G4 rotation */ \
    VESK_W128_SHR(t2, r7, VESK_I2_COUNTS(7, 1))    /* G7 rotation */ \
    VESK_W128_SHL(r7, r7, VESK_I2_COUNTS(7, 3))    /* G7 rotation */ \
    VESK_W128_OR(r8, r8, t2)                       /* G7 rotation */ \
    VESK_W128_LOAD(t2, VESK_I2_MASK(0))            /* G7 rotation */ \
    VESK_W128_OR(r9, r7, r9)                       /* G7 rotation */ \
    VESK_W128_PAIRS(r7, r6)                        /* G6 rotation */ \
    VESK_W128_SHR(r6, r6, VESK_I2_COUNTS(6, 2))    /* G6 rotation */ \
    VESK_W128_SHL(r7, r7, VESK_I2_COUNTS(6, 3))    /* G6 rotation */ \
    VESK_W128_OR(r6, r7, r6)                       /* G6 rotation */ \
    VESK_W128_SHL(r7, r3, VESK_I2_COUNTS(9, 0))    /* G9 rotation */ \
    VESK_W128_SHR(r3, r3, VESK_I2_COUNTS(9, 2))    /* G9 rotation */ \
    VESK_W128_BLENDV(t2, r8, r9, t2)               /* G7 rotation */ \
    VESK_W128_SHR(r8, r11, VESK_I2_COUNTS(9, 1))   /* G9 rotation */ \
    VESK_W128_SHL(r11, r11, VESK_I2_COUNTS(9, 3))  /* G9 rotation */ \
    VESK_W128_LOAD(r9, VESK_I2_MASK(1))            /* G9 rotation */ \
    VESK_W128_OR(r8, r7, r8)                       /* G9 rotation */ \
    VESK_W128_PAIRS(r7, t1)                        /* G8 rotation */ \
    VESK_W128_SHL(t1, t1, VESK_I2_COUNTS(8, 0))    /* G8 rotation */ \
    VESK_W128_OR(r11, r11, r3)                     /* G9 rotation */ \
    VESK_W128_PAIRS(r3, t3)                        /* G10 rotation */ \
    VESK_W128_SHR(t3, t3, VESK_I2_COUNTS(10, 2))   /* G10 rotation */ \
    VESK_W128_SHR(r7, r7, VESK_I2_COUNTS(8, 1))    /* G8 rotation */ \
    VESK_W128_SHL(r3, r3, VESK_I2_COUNTS(10, 3))   /* G10 rotation */ \
    VESK_W128_BLENDV(r9, r8, r11, r9)              /* G9 rotation */ \
    VESK_W128_ZERO(r8)                             /* G11 round constant */ \
    VESK_W128_INSERT_RC(r11, r8)                   /* G11 round constant */ \
    VESK_W128_OR(r8, t1, r7)                       /* G8 rotation */ \
    VESK_W128_OR(t1, r3, t3)                       /* G10 rotation */ \
    VESK_W128_XOR(r11, t0, r11)                    /* G11 round constant */ \
    VESK_W128_MOVE(r3, r2)                         /* new G3 */ \
    VESK_W128_MOVE(r2, r10)                        /* new G2 */ \
    VESK_W128_MOVE(r10, t1)                        /* new G10 */ \
    VESK_W128_MOVE(r7, t2)                         /* new G7 */ \
    ""

VESK_NAMESPACE_BEGIN
namespace w128 {

// One round on G0..G11 with the constant at rc. The asm reads nothing but the constant
// table and those 16 bytes, through the pointers tab and rc; the "memory" clobber tells
// the compiler that the asm reads memory (its 30 operands are all taken, as in the round
// of avx2/round_avx2_w128.hpp).
VESK_ALWAYS_INLINE void round_i2_avx2(__m256i (&g)[12], const rc128* rc) {
    __m256i t0, t1, t2, t3;
    __asm__(VESK_W128_AVX2_I2_ROUND
            : [r0] "+x"(g[0]), [r1] "+x"(g[1]), [r2] "+x"(g[2]), [r3] "+x"(g[3]),
              [r4] "+x"(g[4]), [r5] "+x"(g[5]), [r6] "+x"(g[6]), [r7] "+x"(g[7]),
              [r8] "+x"(g[8]), [r9] "+x"(g[9]), [r10] "+x"(g[10]), [r11] "+x"(g[11]),
              [t0] "=&x"(t0), [t1] "=&x"(t1), [t2] "=&x"(t2), [t3] "=&x"(t3)
            : [tab] "r"(&ROUND_CONSTANTS_AVX2_I2_W128), [rc] "r"(rc)
            : "memory");
}

// The 40 rounds on G0..G11: a pointer walks RC_W128 one 16-byte entry per round.
VESK_ALWAYS_INLINE void permutation_i2_avx2(__m256i (&g)[12]) {
    const rc128* const end = RC_W128.data() + RC_W128.size();
    const rc128* rc = RC_W128.data();
#pragma GCC unroll 1
    do {
        round_i2_avx2(g, rc);
    } while (++rc != end);
}

// state := the permutation of state (384 bytes, any alignment).
VESK_ALWAYS_INLINE void permutation_i2_avx2(uint64_t* state) {
    __m256i g[12];
    load_rows_avx2(state, g);
    permutation_i2_avx2(g);
    store_rows_avx2(state, g);
}

// The block step on registers: capacity G4..G11 kept, 40 rounds, the kept capacity XORed
// back, then the 128 bytes at block (any alignment) XORed into G0..G3.
VESK_ALWAYS_INLINE void block_step_i2_avx2(__m256i (&g)[12], const uint8_t* block) {
    __m256i saved[8];
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        ((saved[J] = g[4 + J]), ...);
    }(std::make_index_sequence<8>{});
    permutation_i2_avx2(g);
    xor_rows_avx2<4, 8>(g, saved);  // feed_forward
    xor_rows_avx2<0, 4>(g, block);  // xor_rate
}

}  // namespace w128
VESK_NAMESPACE_END
