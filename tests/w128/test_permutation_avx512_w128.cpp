// permutation_i2_avx512 against the scalar permutation.
//
// Every case fills a whole context record (state, buf, buf_len and the padding after it),
// runs the kernel on a copy placed at an awkward address and the scalar permutation on an
// aligned copy, and expects the two records to be equal byte for byte: a wrong state and
// a write outside the state show up alike.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "i2_w128.hpp"
#include "kernel_harness.hpp"
#include "vesk_permutation.hpp"

namespace {

using ctx_t = vesk_w128_hash_ctx;

// 64-byte aligned, 16-byte aligned only, 8-byte aligned only, odd.
constexpr std::size_t kOffsets[] = {0, 16, 8, 1, 63};

std::vector<uint8_t> permuted_by_kernel(const std::vector<uint8_t>& image, std::size_t offset) {
    vesk_test::placed_record<ctx_t> rec(offset);
    rec.set(image);
    vesk::avx512::w128::permutation_i2_avx512(rec.get());
    return rec.image();
}

void expect_matches_scalar(const std::vector<uint8_t>& image) {
    const auto want = vesk_test::scalar_result<ctx_t>(
        image, [](ctx_t* c) { vesk::vesk_permute<vesk::W128>(c->state); });
    for (std::size_t offset : kOffsets) {
        SCOPED_TRACE(testing::Message() << "context at offset " << offset);
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(permuted_by_kernel(image, offset), want));
    }
}

std::vector<uint8_t> record_with_state(uint64_t seed, uint8_t fill) {
    auto image = vesk_test::random_record<ctx_t>(seed);
    std::memset(image.data(), fill, sizeof(ctx_t::state));
    return image;
}

TEST(Avx512W128Permutation, MatchesScalarOnRandomStates) {
    VESK_REQUIRE_AVX512();
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        expect_matches_scalar(vesk_test::random_record<ctx_t>(seed));
    }
}

TEST(Avx512W128Permutation, MatchesScalarOnUniformStates) {
    VESK_REQUIRE_AVX512();
    for (uint8_t fill : {0x00, 0xff}) {
        SCOPED_TRACE(fill ? "all-ones state" : "all-zero state");
        expect_matches_scalar(record_with_state(40 + fill, fill));
    }
}

// One set bit at both ends of both halves of a lane. The ten lanes that rotate by 64 or
// more take the other rotation form (their rows' masks select it), the rest are there
// for contrast, lane 23 also for the round constants that meet it.
TEST(Avx512W128Permutation, MatchesScalarOnSingleBitStates) {
    VESK_REQUIRE_AVX512();
    constexpr int kLanes[] = {3, 6, 10, 12, 13, 15, 18, 20, 21, 23,  // amounts of 64 or more
                              0, 1, 7, 14, 22};
    for (int lane : kLanes)
        for (int bit : {0, 63, 64, 127}) {
            SCOPED_TRACE(testing::Message() << "lane " << lane << " bit " << bit);
            auto image = record_with_state(lane, 0);
            image[16 * lane + bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
            expect_matches_scalar(image);
        }
}

// Independent of the scalar code: the permutation of the all-zero state holds the digest
// of the empty message (under length word 0) in lanes 0 to 7.
TEST(Avx512W128Permutation, ZeroStateGivesEmptyMessageDigest) {
    VESK_REQUIRE_AVX512();
    vesk_test::placed_record<ctx_t> rec(1);
    rec.set(std::vector<uint8_t>(sizeof(ctx_t), 0));
    vesk::avx512::w128::permutation_i2_avx512(rec.get());
    EXPECT_EQ(vesk_test::to_hex(rec.bytes(), 128),
              "6dd496a29e4e85ef55d7cf102019394f470e04b15e2a7aec779f76162ee0b866"
              "110265d3cf89010c68058da8bae69660a20357ccff935a3836cadd585df5d438"
              "887be67db3aba8892b35103e295fee72d7317d70d60d916365b77f76bf286f0d"
              "d3a67d5037089bd88d4ada4c689c573312f460633d7eb6f3abe50e0222a95c47");
}

}  // namespace
