// W128 round and permutation on AVX2 registers, expanded inline by the files built for
// AVX2 that use them (the absorber in kernel_w128.cpp and the final of the front end).
// The instruction vocabulary below also serves the AVX2 round of vesk_w128
// (w128/round_avx2_i2_w128.hpp), which shares the first two steps of the round.
//
// Register layout (lane_pair): the 384-byte state is twelve __m256i G0..G11, Gj being the
// 32 bytes at byte 32j, loaded and stored unaligned. Its 64-bit elements are
//   (lane 2j low half, lane 2j high half, lane 2j+1 low half, lane 2j+1 high half).
// Row k is Ek = G(2k) (columns 0 and 1) and Ok = G(2k+1) (columns 2 and 3). The rate is
// G0..G3, the capacity G4..G11, and lane 23 is the high 128 bits of G11.
//
// A round, all terms taken from the registers as they stand at its start:
//   terms   TEp = Ep ^ E(p+2) ^ (E(p+1) & E(p+3)), TOp likewise on the O registers, row
//           indices mod 6; p = 0, 1, 3, 4 are complemented by XOR with all-ones.
//   select  row k: X = blend(TE a0, TE a1), Y = blend(TO a2, TO a3) (vblendps 0xf0, low
//           128 bits from the first), (a0..a3) = TERM_ASSIGNMENT[k].
//   mix     W = X ^ Y with its 128-bit halves exchanged (vperm2i128 0x01);
//           Ek = Y ^ W, Ok = X ^ W.
//   rotate  Gj = (A << left counts) | (B >> right counts), element by element, where A is
//           Gj with the 64-bit halves exchanged in the lanes rotating by 64 or more and B
//           with them exchanged in the other lanes (vpshufd 0x4e for both lanes, vpermq
//           0xb4 or 0xe1 for one).
//   const   G11 ^= VESK_RC32<W128>[r], a row (0, 0, lo, hi) that reaches lane 23 only.
// 135 vector instructions: 12 AND, 51 XOR, 12 blends, 6 half exchanges, 18 element
// permutes, 12 + 12 shifts, 12 OR.
//
// Registers. The loop keeps G0..G11 and the all-ones register in 13 of the 16 ymm
// registers; the count vectors and the round-constant row are memory operands. That leaves
// three registers to work in, and the round is written out as one block of assembly with
// its registers chosen: the compiler, given the same round as intrinsics, keeps terms and
// state registers on the stack. The instructions come in the order of a list schedule of
// the round under that limit (each as early as its inputs and a free register allow, the
// longest remaining chain first): the blends and column mixes of the first rows start
// while the last terms are still being formed, and each row's rotations overlap the mixes
// of the rows after it. Where a new Gj is formed while Gj's register is still taken, it
// ends in another one; the moves at the end put those back, and take no execution unit.
//
// The tables are inline variables: one copy per library.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "avx2_vector.hpp"
#include "vesk_isa.hpp"
#include "vesk_tables.hpp"

namespace vesk {

// Shift counts of register j: row 2j left (t_a, t_a, t_b, t_b), row 2j + 1 right
// (64 - t_a, ...), with t = SIGMA mod 64 of lanes 2j and 2j + 1.
inline constexpr std::array<avx2_row, 24> ROTATION_COUNTS_AVX2_W128 = [] {
    std::array<avx2_row, 24> t{};
    for (std::size_t j = 0; j < 12; ++j) {
        const auto a = static_cast<uint64_t>(SIGMA[2 * j] % 64);
        const auto b = static_cast<uint64_t>(SIGMA[2 * j + 1] % 64);
        t[2 * j] = {{a, a, b, b}};
        t[2 * j + 1] = {{64 - a, 64 - a, 64 - b, 64 - b}};
    }
    return t;
}();
static_assert(ROTATION_COUNTS_AVX2_W128[2].w[0] == 55 && ROTATION_COUNTS_AVX2_W128[2].w[2] == 54 &&
              ROTATION_COUNTS_AVX2_W128[22].w[3] == 63 && ROTATION_COUNTS_AVX2_W128[23].w[2] == 1);

// vpermq immediates that exchange the 64-bit halves of the low lane, the high lane or
// both; NO_EXCHANGE is the identity and means the register is used as it is.
constexpr int NO_EXCHANGE = 0xe4;
constexpr int exchange_immediate(bool low_lane, bool high_lane) {
    return low_lane ? (high_lane ? 0xb1 : 0xe1) : (high_lane ? 0xb4 : NO_EXCHANGE);
}

struct exchange_pair {
    int left;   // forms the operand shifted left: lanes rotating by 64 or more
    int right;  // forms the operand shifted right: lanes rotating by less than 64
};

constexpr std::array<exchange_pair, 12> ROTATION_EXCHANGES = [] {
    std::array<exchange_pair, 12> t{};
    for (std::size_t j = 0; j < 12; ++j) {
        const bool lo_long = SIGMA[2 * j] >= 64, hi_long = SIGMA[2 * j + 1] >= 64;
        t[j] = {exchange_immediate(lo_long, hi_long), exchange_immediate(!lo_long, !hi_long)};
    }
    return t;
}();

// The scheduled round below is written for these tables: which inputs each term reads,
// which terms each row selects, which terms are complemented and which exchanges each
// register's rotation takes. A change to any of them fails here, not as a wrong digest.
consteval bool round_tables_as_scheduled() {
    constexpr int assignment[6][4] = {{1, 2, 4, 5}, {2, 0, 5, 3}, {3, 4, 1, 0},
                                      {5, 1, 2, 4}, {0, 5, 3, 2}, {4, 3, 0, 1}};
    for (int k = 0; k < 6; ++k)
        for (int c = 0; c < 4; ++c)
            if (TERM_ASSIGNMENT[k][c] != assignment[k][c]) return false;
    for (int p = 0; p < 6; ++p)
        if (term_is_complemented(p) != (p != 2 && p != 5)) return false;
    constexpr exchange_pair exchanges[12] = {
        {NO_EXCHANGE, 0xb1}, {0xb4, 0xe1}, {NO_EXCHANGE, 0xb1}, {0xe1, 0xb4},
        {NO_EXCHANGE, 0xb1}, {0xe1, 0xb4}, {0xb1, NO_EXCHANGE}, {0xb4, 0xe1},
        {NO_EXCHANGE, 0xb1}, {0xe1, 0xb4}, {0xb1, NO_EXCHANGE}, {0xb4, 0xe1}};
    for (int j = 0; j < 12; ++j)
        if (ROTATION_EXCHANGES[j].left != exchanges[j].left ||
            ROTATION_EXCHANGES[j].right != exchanges[j].right)
            return false;
    return sizeof(avx2_row) == 32 && sizeof ROTATION_COUNTS_AVX2_W128 == 24 * 32;
}
static_assert(round_tables_as_scheduled());

}  // namespace vesk

// --- instructions of the scheduled rounds ------------------------------------------------
//
// Operands are named registers of the asm statement (r0..r11 hold G0..G11 at the start and
// the end of a round, t0..t3 are spare) or memory operands given as text. Each macro is
// one instruction; d is written last (AT&T order).
#define VESK_W128_R(x) "%[" #x "]"
#define VESK_W128_OP3(ins, d, a, b) ins " " b ", " a ", " d "\n\t"

// Steps 1 and 2, shared by both rounds: the terms and the term selection.
#define VESK_W128_AND(d, a, b) \
    VESK_W128_OP3("vpand", VESK_W128_R(d), VESK_W128_R(a), VESK_W128_R(b))
#define VESK_W128_XOR(d, a, b) \
    VESK_W128_OP3("vpxor", VESK_W128_R(d), VESK_W128_R(a), VESK_W128_R(b))
#define VESK_W128_NOT(d, a, ones) VESK_W128_OP3("vpxor", VESK_W128_R(d), VESK_W128_R(a), ones)
#define VESK_W128_SELECT(d, lo, hi) \
    "vblendps $0xf0, " VESK_W128_R(hi) ", " VESK_W128_R(lo) ", " VESK_W128_R(d) "\n\t"

// Exchanges, shifts and joins of the column mix and the rotations.
#define VESK_W128_HALVES(d, a) \
    "vperm2i128 $1, " VESK_W128_R(a) ", " VESK_W128_R(a) ", " VESK_W128_R(d) "\n\t"
#define VESK_W128_PAIRS(d, a) "vpshufd $0x4e, " VESK_W128_R(a) ", " VESK_W128_R(d) "\n\t"
#define VESK_W128_PERMQ(d, a, imm) "vpermq $" #imm ", " VESK_W128_R(a) ", " VESK_W128_R(d) "\n\t"
#define VESK_W128_SHL(d, a, counts) VESK_W128_OP3("vpsllvq", VESK_W128_R(d), VESK_W128_R(a), counts)
#define VESK_W128_SHR(d, a, counts) VESK_W128_OP3("vpsrlvq", VESK_W128_R(d), VESK_W128_R(a), counts)
#define VESK_W128_OR(d, a, b) VESK_W128_OP3("vpor", VESK_W128_R(d), VESK_W128_R(a), VESK_W128_R(b))
#define VESK_W128_MOVE(d, a) "vmovdqa " VESK_W128_R(a) ", " VESK_W128_R(d) "\n\t"

// Operands of the round of vesk_w128_avx2: the all-ones register, row n of
// ROTATION_COUNTS_AVX2_W128 (2j: left counts of Gj, 2j + 1: right counts) and this
// round's row of VESK_RC32.
#define VESK_W128_ONES "%[one]"
#define VESK_W128_COUNTS(n) "32*" #n "(%[counts])"
#define VESK_W128_XOR_RC(d, a) VESK_W128_OP3("vpxor", VESK_W128_R(d), VESK_W128_R(a), "(%[rc])")

// The round of vesk_w128_avx2, one instruction a line, each marked with the step it
// belongs to.
#define VESK_W128_AVX2_ROUND \
    VESK_W128_AND(t1, r10, r2)                     /* TE4 */ \
    VESK_W128_AND(t0, r2, r6)                      /* TE0 */ \
    VESK_W128_AND(t2, r8, r0)                      /* TE3 */ \
    VESK_W128_NOT(t2, t2, VESK_W128_ONES)          /* TE3 */ \
    VESK_W128_NOT(t0, t0, VESK_W128_ONES)          /* TE0 */ \
    VESK_W128_XOR(t1, t1, r8)                      /* TE4 */ \
    VESK_W128_XOR(t0, t0, r0)                      /* TE0 */ \
    VESK_W128_XOR(t2, t2, r6)                      /* TE3 */ \
    VESK_W128_XOR(t1, t1, r0)                      /* TE4 */ \
    VESK_W128_AND(r0, r0, r4)                      /* TE5 */ \
    VESK_W128_NOT(t1, t1, VESK_W128_ONES)          /* TE4 */ \
    VESK_W128_XOR(t0, t0, r4)                      /* TE0 */ \
    VESK_W128_XOR(t2, t2, r10)                     /* TE3 */ \
    VESK_W128_XOR(r0, r0, r10)                     /* TE5 */ \
    VESK_W128_AND(r10, r6, r10)                    /* TE2 */ \
    VESK_W128_XOR(r0, r0, r2)                      /* TE5 */ \
    VESK_W128_XOR(r10, r10, r4)                    /* TE2 */ \
    VESK_W128_AND(r4, r4, r8)                      /* TE1 */ \
    VESK_W128_XOR(r8, r10, r8)                     /* TE2 */ \
    VESK_W128_AND(r10, r9, r1)                     /* TO3 */ \
    VESK_W128_NOT(r4, r4, VESK_W128_ONES)          /* TE1 */ \
    VESK_W128_NOT(r10, r10, VESK_W128_ONES)        /* TO3 */ \
    VESK_W128_XOR(r2, r4, r2)                      /* TE1 */ \
    VESK_W128_AND(r4, r7, r11)                     /* TO2 */ \
    VESK_W128_XOR(r10, r10, r7)                    /* TO3 */ \
    VESK_W128_XOR(r4, r4, r5)                      /* TO2 */ \
    VESK_W128_XOR(r6, r2, r6)                      /* TE1 */ \
    VESK_W128_AND(r2, r1, r5)                      /* TO5 */ \
    VESK_W128_XOR(r10, r10, r11)                   /* TO3 */ \
    VESK_W128_XOR(r2, r2, r11)                     /* TO5 */ \
    VESK_W128_AND(r11, r11, r3)                    /* TO4 */ \
    VESK_W128_XOR(r4, r4, r9)                      /* TO2 */ \
    VESK_W128_NOT(r11, r11, VESK_W128_ONES)        /* TO4 */ \
    VESK_W128_XOR(r2, r2, r3)                      /* TO5 */ \
    VESK_W128_XOR(r11, r11, r9)                    /* TO4 */ \
    VESK_W128_AND(r9, r5, r9)                      /* TO1 */ \
    VESK_W128_XOR(r11, r11, r1)                    /* TO4 */ \
    VESK_W128_XOR(r9, r9, r3)                      /* TO1 */ \
    VESK_W128_AND(r3, r3, r7)                      /* TO0 */ \
    VESK_W128_XOR(r9, r9, r7)                      /* TO1 */ \
    VESK_W128_XOR(r1, r3, r1)                      /* TO0 */ \
    VESK_W128_SELECT(r7, r0, r6)                   /* row 3 X */ \
    VESK_W128_SELECT(r3, r8, t0)                   /* row 1 X */ \
    VESK_W128_SELECT(r0, t0, r0)                   /* row 4 X */ \
    VESK_W128_SELECT(t0, r6, r8)                   /* row 0 X */ \
    VESK_W128_SELECT(r8, r10, r4)                  /* row 4 Y */ \
    VESK_W128_SELECT(r6, t1, t2)                   /* row 5 X */ \
    VESK_W128_XOR(r5, r1, r5)                      /* TO0 */ \
    VESK_W128_NOT(r1, r9, VESK_W128_ONES)          /* TO1 */ \
    VESK_W128_SELECT(t2, t2, t1)                   /* row 2 X */ \
    VESK_W128_SELECT(r10, r2, r10)                 /* row 1 Y */ \
    VESK_W128_SELECT(r9, r4, r11)                  /* row 3 Y */ \
    VESK_W128_SELECT(r11, r11, r2)                 /* row 0 Y */ \
    VESK_W128_XOR(r4, r0, r8)                      /* row 4 mix */ \
    VESK_W128_NOT(t1, r5, VESK_W128_ONES)          /* TO0 */ \
    VESK_W128_XOR(r5, r3, r10)                     /* row 1 mix */ \
    VESK_W128_XOR(r2, t0, r11)                     /* row 0 mix */ \
    VESK_W128_HALVES(r4, r4)                       /* row 4 mix */ \
    VESK_W128_HALVES(r5, r5)                       /* row 1 mix */ \
    VESK_W128_HALVES(r2, r2)                       /* row 0 mix */ \
    VESK_W128_XOR(r8, r8, r4)                      /* row 4 mix */ \
    VESK_W128_XOR(r0, r0, r4)                      /* row 4 mix */ \
    VESK_W128_SELECT(r4, t1, r1)                   /* row 5 Y */ \
    VESK_W128_SELECT(t1, r1, t1)                   /* row 2 Y */ \
    VESK_W128_XOR(r3, r3, r5)                      /* row 1 mix */ \
    VESK_W128_XOR(r1, r7, r9)                      /* row 3 mix */ \
    VESK_W128_XOR(r5, r10, r5)                     /* row 1 mix */ \
    VESK_W128_XOR(t0, t0, r2)                      /* row 0 mix */ \
    VESK_W128_XOR(r11, r11, r2)                    /* row 0 mix */ \
    VESK_W128_PERMQ(r10, r0, 0xe1)                 /* G9 rotation */ \
    VESK_W128_XOR(r2, r6, r4)                      /* row 5 mix */ \
    VESK_W128_HALVES(r1, r1)                       /* row 3 mix */ \
    VESK_W128_PERMQ(r0, r0, 0xb4)                  /* G9 rotation */ \
    VESK_W128_SHL(r10, r10, VESK_W128_COUNTS(18))  /* G9 rotation */ \
    VESK_W128_HALVES(r2, r2)                       /* row 5 mix */ \
    VESK_W128_SHR(r0, r0, VESK_W128_COUNTS(19))    /* G9 rotation */ \
    VESK_W128_XOR(r9, r9, r1)                      /* row 3 mix */ \
    VESK_W128_XOR(r7, r7, r1)                      /* row 3 mix */ \
    VESK_W128_PERMQ(r1, t0, 0xe1)                  /* G1 rotation */ \
    VESK_W128_PERMQ(t0, t0, 0xb4)                  /* G1 rotation */ \
    VESK_W128_OR(r10, r10, r0)                     /* G9 rotation */ \
    VESK_W128_PAIRS(r0, r8)                        /* G8 rotation */ \
    VESK_W128_SHL(r8, r8, VESK_W128_COUNTS(16))    /* G8 rotation */ \
    VESK_W128_XOR(r6, r6, r2)                      /* row 5 mix */ \
    VESK_W128_XOR(r2, r4, r2)                      /* row 5 mix */ \
    VESK_W128_XOR(r4, t2, t1)                      /* row 2 mix */ \
    VESK_W128_SHL(t0, t0, VESK_W128_COUNTS(2))     /* G1 rotation */ \
    VESK_W128_SHR(r1, r1, VESK_W128_COUNTS(3))     /* G1 rotation */ \
    VESK_W128_SHR(r0, r0, VESK_W128_COUNTS(17))    /* G8 rotation */ \
    VESK_W128_HALVES(r4, r4)                       /* row 2 mix */ \
    VESK_W128_OR(r8, r8, r0)                       /* G8 rotation */ \
    VESK_W128_PERMQ(r0, r3, 0xb4)                  /* G3 rotation */ \
    VESK_W128_OR(r1, t0, r1)                       /* G1 rotation */ \
    VESK_W128_PAIRS(t0, r2)                        /* G10 rotation */ \
    VESK_W128_PERMQ(r3, r3, 0xe1)                  /* G3 rotation */ \
    VESK_W128_SHR(r2, r2, VESK_W128_COUNTS(21))    /* G10 rotation */ \
    VESK_W128_XOR(t2, t2, r4)                      /* row 2 mix */ \
    VESK_W128_XOR(r4, t1, r4)                      /* row 2 mix */ \
    VESK_W128_SHL(t0, t0, VESK_W128_COUNTS(20))    /* G10 rotation */ \
    VESK_W128_PAIRS(t1, r5)                        /* G2 rotation */ \
    VESK_W128_SHR(r0, r0, VESK_W128_COUNTS(7))     /* G3 rotation */ \
    VESK_W128_SHL(r5, r5, VESK_W128_COUNTS(4))     /* G2 rotation */ \
    VESK_W128_SHR(t1, t1, VESK_W128_COUNTS(5))     /* G2 rotation */ \
    VESK_W128_SHL(r3, r3, VESK_W128_COUNTS(6))     /* G3 rotation */ \
    VESK_W128_OR(r2, t0, r2)                       /* G10 rotation */ \
    VESK_W128_PERMQ(t0, r6, 0xe1)                  /* G11 rotation */ \
    VESK_W128_PERMQ(r6, r6, 0xb4)                  /* G11 rotation */ \
    VESK_W128_OR(r3, r3, r0)                       /* G3 rotation */ \
    VESK_W128_PAIRS(r0, r11)                       /* G0 rotation */ \
    VESK_W128_OR(t1, r5, t1)                       /* G2 rotation */ \
    VESK_W128_PAIRS(r5, r4)                        /* G4 rotation */ \
    VESK_W128_SHL(r6, r6, VESK_W128_COUNTS(22))    /* G11 rotation */ \
    VESK_W128_SHR(t0, t0, VESK_W128_COUNTS(23))    /* G11 rotation */ \
    VESK_W128_SHR(r5, r5, VESK_W128_COUNTS(9))     /* G4 rotation */ \
    VESK_W128_SHL(r4, r4, VESK_W128_COUNTS(8))     /* G4 rotation */ \
    VESK_W128_OR(t0, r6, t0)                       /* G11 rotation */ \
    VESK_W128_PERMQ(r6, t2, 0xe1)                  /* G5 rotation */ \
    VESK_W128_SHR(r0, r0, VESK_W128_COUNTS(1))     /* G0 rotation */ \
    VESK_W128_SHL(r11, r11, VESK_W128_COUNTS(0))   /* G0 rotation */ \
    VESK_W128_OR(r4, r4, r5)                       /* G4 rotation */ \
    VESK_W128_PERMQ(r5, t2, 0xb4)                  /* G5 rotation */ \
    VESK_W128_PERMQ(t2, r7, 0xe1)                  /* G7 rotation */ \
    VESK_W128_PERMQ(r7, r7, 0xb4)                  /* G7 rotation */ \
    VESK_W128_SHL(r6, r6, VESK_W128_COUNTS(10))    /* G5 rotation */ \
    VESK_W128_XOR_RC(t0, t0)                       /* G11 round constant */ \
    VESK_W128_OR(r0, r11, r0)                      /* G0 rotation */ \
    VESK_W128_SHR(r11, r9, VESK_W128_COUNTS(13))   /* G6 rotation */ \
    VESK_W128_SHR(r5, r5, VESK_W128_COUNTS(11))    /* G5 rotation */ \
    VESK_W128_SHL(r7, r7, VESK_W128_COUNTS(14))    /* G7 rotation */ \
    VESK_W128_PAIRS(r9, r9)                        /* G6 rotation */ \
    VESK_W128_SHR(t2, t2, VESK_W128_COUNTS(15))    /* G7 rotation */ \
    VESK_W128_OR(r5, r6, r5)                       /* G5 rotation */ \
    VESK_W128_OR(r7, r7, t2)                       /* G7 rotation */ \
    VESK_W128_SHL(t2, r9, VESK_W128_COUNTS(12))    /* G6 rotation */ \
    VESK_W128_OR(r6, t2, r11)                      /* G6 rotation */ \
    VESK_W128_MOVE(r11, t0)                        /* new G11 */ \
    VESK_W128_MOVE(r9, r10)                        /* new G9 */ \
    VESK_W128_MOVE(r10, r2)                        /* new G10 */ \
    VESK_W128_MOVE(r2, t1)                         /* new G2 */ \
    ""

VESK_NAMESPACE_BEGIN

static_assert(VESK_ISA_LEVEL >= 1, "the AVX2 round is built for AVX2");

// One round on G0..G11 with the round-constant row rc. The asm reads nothing but the
// count table and that row, through the pointers counts and rc; the "memory" clobber
// tells the compiler that the asm reads memory (and, more than it does, that it may write
// memory). The tables cannot be memory operands of their own, as in the W64 AVX-512
// round: a statement takes at most 30 operands, the twelve state registers counting twice
// (read and written), and with the temporaries and the two pointers all 30 are taken.
// Given as operands in place of the pointers, the tables would reach the instructions in
// the compiler's addressing, not as displacements from one register.
VESK_ALWAYS_INLINE void vector_round_avx2_w128(__m256i (&g)[12], __m256i ones, const avx2_row* rc) {
    __m256i t0, t1, t2;
    __asm__(VESK_W128_AVX2_ROUND
            : [r0] "+x"(g[0]), [r1] "+x"(g[1]), [r2] "+x"(g[2]), [r3] "+x"(g[3]),
              [r4] "+x"(g[4]), [r5] "+x"(g[5]), [r6] "+x"(g[6]), [r7] "+x"(g[7]),
              [r8] "+x"(g[8]), [r9] "+x"(g[9]), [r10] "+x"(g[10]), [r11] "+x"(g[11]),
              [t0] "=&x"(t0), [t1] "=&x"(t1), [t2] "=&x"(t2)
            : [one] "x"(ones), [counts] "r"(ROTATION_COUNTS_AVX2_W128.data()), [rc] "r"(rc)
            : "memory");
}

// The 40 rounds on G0..G11: a pointer walks VESK_RC32 one row per round.
VESK_ALWAYS_INLINE void permute_registers_avx2_w128(__m256i (&g)[12], __m256i ones) {
    const avx2_row* const end = VESK_RC32<W128>.data() + VESK_RC32<W128>.size();
    const avx2_row* rc = VESK_RC32<W128>.data();
#pragma GCC unroll 1
    do {
        vector_round_avx2_w128(g, ones, rc);
    } while (++rc != end);
}

// state := the permutation of state (384 bytes, any alignment).
VESK_ALWAYS_INLINE void permute_state_avx2_w128(uint64_t* state) {
    __m256i g[12];
    load_rows_avx2(state, g);
    permute_registers_avx2_w128(g, all_ones_avx2());
    store_rows_avx2(state, g);
}

VESK_NAMESPACE_END
