// The W64 AVX2 kernels against the scalar permutation and block step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "guard_page.hpp"
#include "test_util.hpp"
#include "vesk_avx2.hpp"
#include "vesk_stream.hpp"

namespace {

using ctx_t = vesk_w64_hash_ctx;
constexpr std::size_t kBlock = 64;

// A context with a random state and a recognisable buf and buf_len, which the kernels
// must leave alone.
void fill_context(ctx_t* ctx, uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (auto& w : ctx->state) w = rng();
    for (std::size_t i = 0; i < sizeof ctx->buf; ++i) ctx->buf[i] = static_cast<uint8_t>(0xA5 ^ i);
    ctx->buf_len = 0x0123456789abcdefULL;
}

// Scalar block steps on a copy of ctx.
ctx_t scalar_absorb(const ctx_t& start, const uint8_t* data, uint64_t nblocks) {
    ctx_t ref = start;
    for (uint64_t b = 0; b < nblocks; ++b)
        vesk::hash_process_block<vesk::W64>(&ref, data + kBlock * b);
    return ref;
}

// Whole record compared, so a stray write into buf or buf_len shows up as well.
void expect_same_record(const ctx_t& got, const ctx_t& want) {
    EXPECT_EQ(vesk_test::to_hex(reinterpret_cast<const uint8_t*>(got.state), sizeof got.state),
              vesk_test::to_hex(reinterpret_cast<const uint8_t*>(want.state), sizeof want.state));
    EXPECT_EQ(0, std::memcmp(got.buf, want.buf, sizeof got.buf));
    EXPECT_EQ(got.buf_len, want.buf_len);
}

TEST(Avx2W64Permute, MatchesScalarPermutation) {
    struct state_case {
        const char* name;
        int fill;  // 0: all zero, 1: all ones, 2: random
        uint64_t seed;
    };
    const state_case cases[] = {
        {"zero", 0, 0}, {"ones", 1, 0}, {"random-1", 2, 1}, {"random-2", 2, 2}, {"random-3", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_t ctx;
        fill_context(&ctx, c.seed);
        if (c.fill != 2) std::memset(ctx.state, c.fill == 0 ? 0x00 : 0xFF, sizeof ctx.state);
        ctx_t want = ctx;
        vesk::vesk_permute<vesk::W64>(want.state);
        vesk::avx2::vesk_permute_avx2(&ctx);
        expect_same_record(ctx, want);
    }
}

// Independent of the scalar code: the all-zero state permuted once holds the digest of
// the empty message in lanes 0 to 7.
TEST(Avx2W64Permute, ZeroStateGivesEmptyMessageDigest) {
    ctx_t ctx{};
    vesk::avx2::vesk_permute_avx2(&ctx);
    EXPECT_EQ(vesk_test::to_hex(reinterpret_cast<const uint8_t*>(ctx.state), 64),
              "d55d1c89f452640ae14cdd44b1fb14c9764232de91fdbad44849e47de5f8e455"
              "79adc781ee04bb243e6b60e18e084abc80c04dede954875e566e1d0d35e3feb1");
}

TEST(Avx2W64Absorb, MatchesSuccessiveBlockSteps) {
    for (uint64_t nblocks = 1; nblocks <= 9; ++nblocks) {
        SCOPED_TRACE(nblocks);
        const auto data = vesk_test::random_bytes(kBlock * nblocks, 100 + nblocks);
        ctx_t ctx;
        fill_context(&ctx, 200 + nblocks);
        const ctx_t want = scalar_absorb(ctx, data.data(), nblocks);
        vesk::avx2::vesk_absorb_blocks_avx2(&ctx, data.data(), nblocks);
        expect_same_record(ctx, want);
    }
}

// Unaligned data and a context off a 32-byte boundary, and blocks that end right before
// an inaccessible page, so that a read past the last block faults.
TEST(Avx2W64Absorb, UnalignedAndAtEndOfMemory) {
    constexpr uint64_t kMax = 5;
    const auto data = vesk_test::random_bytes(kBlock * kMax, 7);
    vesk_test::guarded_buffer guard(kBlock * kMax);
    alignas(64) uint8_t ctx_space[sizeof(ctx_t) + 64];
    alignas(64) uint8_t data_space[kBlock * kMax + 64];

    struct place_case {
        const char* name;
        std::size_t ctx_offset;  // from a 64-byte boundary; multiples of 8 only
        bool guarded;
        std::size_t data_offset;  // from a 64-byte boundary when not guarded
    };
    const place_case cases[] = {
        {"odd data", 0, false, 1},
        {"ctx at 8 mod 32", 8, false, 0},
        {"ctx at 40 mod 64, data at 33", 40, false, 33},
        {"data ends at guard page", 24, true, 0},
    };
    for (const auto& c : cases) {
        for (uint64_t nblocks : {uint64_t{1}, uint64_t{2}, kMax}) {
            SCOPED_TRACE(testing::Message() << c.name << ", nblocks " << nblocks);
            const std::size_t len = kBlock * nblocks;
            const uint8_t* in = c.guarded ? guard.tail_copy(data.data(), len)
                                          : static_cast<const uint8_t*>(std::memcpy(
                                                data_space + c.data_offset, data.data(), len));
            auto* ctx = reinterpret_cast<ctx_t*>(ctx_space + c.ctx_offset);
            fill_context(ctx, 300 + nblocks);
            const ctx_t want = scalar_absorb(*ctx, data.data(), nblocks);
            vesk::avx2::vesk_absorb_blocks_avx2(ctx, in, nblocks);
            expect_same_record(*ctx, want);
        }
    }
}

// nblocks 0 returns at once: the data pointer is the first byte of the inaccessible
// page, and the record must be unchanged.
TEST(Avx2W64Absorb, ZeroBlocksTouchesNothing) {
    vesk_test::guarded_buffer guard(kBlock);
    ctx_t ctx;
    fill_context(&ctx, 9);
    const ctx_t before = ctx;
    vesk::avx2::vesk_absorb_blocks_avx2(&ctx, guard.tail(0), 0);
    expect_same_record(ctx, before);
}

}  // namespace
