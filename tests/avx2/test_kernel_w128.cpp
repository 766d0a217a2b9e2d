// The W128 AVX2 permutation and multi-block absorber of vesk_w128_avx2 against the scalar
// code: vesk_permute<W128> and repeated hash_process_block<W128>.
//
// Every case fills the whole context record with its own bytes (state, buf, a buf_len
// below the rate, the trailing padding), runs the kernel on a copy placed at an awkward
// address and the scalar code on an aligned copy, and expects the two records to be equal
// byte for byte: bytes outside the state that a kernel touches show up as well as a wrong
// state.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel_harness.hpp"
#include "test_util.hpp"
#include "vesk_avx2.hpp"
#include "vesk_stream.hpp"

namespace {

using vesk::W128;
using ctx_t = vesk_w128_hash_ctx;
constexpr std::size_t kRate = W128::rate;
constexpr std::size_t kStateBytes = sizeof(ctx_t::state);

// --- the permutation ---------------------------------------------------------------------

// The W128 permutation has no function of its own in the library; the tests reach it
// through vesk_permute_avx2_for_tests, expanded in entry_w128.cpp. The front end keeps a
// W128 context on a 16-byte boundary, so the record is placed at 0 and 16 mod 64.
std::vector<uint8_t> permuted_by_kernel(const std::vector<uint8_t>& record, std::size_t offset) {
    vesk_test::placed_record<ctx_t> c(offset);
    c.set(record);
    vesk::avx2::vesk_permute_avx2_for_tests(c.get());
    return c.image();
}

void expect_permutation_matches(const std::vector<uint8_t>& record) {
    const auto want = vesk_test::scalar_result<ctx_t>(
        record, [](ctx_t* c) { vesk::vesk_permute<W128>(c->state); });
    for (std::size_t offset : {0, 16, 48}) {
        SCOPED_TRACE(testing::Message() << "record offset " << offset);
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(permuted_by_kernel(record, offset), want));
    }
}

std::vector<uint8_t> record_with_state(uint64_t seed, uint8_t fill) {
    auto record = vesk_test::random_record<ctx_t>(seed);
    std::memset(record.data(), fill, kStateBytes);
    return record;
}

TEST(Avx2W128Permutation, MatchesScalarOnRandomAndUniformStates) {
    VESK_REQUIRE_AVX2();
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(testing::Message() << "random record " << seed);
        expect_permutation_matches(vesk_test::random_record<ctx_t>(seed));
    }
    for (uint8_t fill : {0x00, 0xff}) {
        SCOPED_TRACE(testing::Message() << "state of bytes " << int(fill));
        expect_permutation_matches(record_with_state(100 + fill, fill));
    }
}

// Single set bits at both ends of both halves of every lane: the lanes that rotate by 64
// or more and the registers whose two lanes rotate on different sides of 64 take the
// exchanged-halves paths of the rotation, and every bit passes through each step.
TEST(Avx2W128Permutation, MatchesScalarOnSingleBitStates) {
    VESK_REQUIRE_AVX2();
    for (int lane = 0; lane < 24; ++lane)
        for (int bit : {0, 63, 64, 127}) {
            auto record = record_with_state(7, 0);
            record[16 * lane + bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
            SCOPED_TRACE(testing::Message() << "lane " << lane << " bit " << bit);
            expect_permutation_matches(record);
        }
}

// Independent of the scalar code: the permutation of the all-zero state has the digest of
// the empty message in lanes 0 to 7.
TEST(Avx2W128Permutation, ZeroStateGivesEmptyMessageDigest) {
    VESK_REQUIRE_AVX2();
    const auto got = permuted_by_kernel(record_with_state(9, 0), 16);
    EXPECT_EQ(vesk_test::to_hex(got.data(), kRate),
              "6dd496a29e4e85ef55d7cf102019394f470e04b15e2a7aec779f76162ee0b866"
              "110265d3cf89010c68058da8bae69660a20357ccff935a3836cadd585df5d438"
              "887be67db3aba8892b35103e295fee72d7317d70d60d916365b77f76bf286f0d"
              "d3a67d5037089bd88d4ada4c689c573312f460633d7eb6f3abe50e0222a95c47");
}

// --- the absorber ------------------------------------------------------------------------

std::vector<uint8_t> absorbed_by_scalar(const std::vector<uint8_t>& record, const uint8_t* data,
                                        uint64_t nblocks) {
    return vesk_test::scalar_result<ctx_t>(record, [&](ctx_t* c) {
        for (uint64_t b = 0; b < nblocks; ++b) vesk::hash_process_block<W128>(c, data + kRate * b);
    });
}

std::vector<uint8_t> absorbed_by_kernel(const std::vector<uint8_t>& record, std::size_t ctx_offset,
                                        const uint8_t* data, uint64_t nblocks) {
    vesk_test::placed_record<ctx_t> c(ctx_offset);
    c.set(record);
    vesk::avx2::vesk_absorb_blocks_avx2(c.get(), data, nblocks);
    return c.image();
}

// Short runs and one long one (the state stays in registers across all its blocks), with
// the message at an odd address and the record aligned, 16 mod 32 and odd: the kernel
// needs no alignment of either.
TEST(Avx2W128Absorber, MatchesSuccessiveBlockSteps) {
    VESK_REQUIRE_AVX2();
    for (uint64_t nblocks : {1, 2, 3, 9, 260}) {
        const auto record = vesk_test::random_record<ctx_t>(200 + nblocks);
        const auto message = vesk_test::random_bytes(kRate * nblocks, 300 + nblocks);
        vesk_test::placed_message placed(message.size());
        const uint8_t* data = placed.odd(message);
        const auto want = absorbed_by_scalar(record, data, nblocks);
        for (std::size_t ctx_offset : {0, 16, 48, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "nblocks " << nblocks << ", ctx offset " << ctx_offset);
            EXPECT_TRUE(vesk_test::same_record<ctx_t>(
                absorbed_by_kernel(record, ctx_offset, data, nblocks), want));
        }
    }
}

// The message ends right before an inaccessible page: a read past its last byte faults.
// With nblocks 0 the data pointer is the inaccessible page itself and the record must
// come back unchanged.
TEST(Avx2W128Absorber, ReadsNothingPastTheLastBlock) {
    VESK_REQUIRE_AVX2();
    vesk_test::placed_message placed(kRate * 9);
    for (uint64_t nblocks : {0, 1, 2, 9}) {
        SCOPED_TRACE(testing::Message() << "nblocks " << nblocks);
        const auto record = vesk_test::random_record<ctx_t>(400 + nblocks);
        const auto message = vesk_test::random_bytes(kRate * nblocks, 500 + nblocks);
        const uint8_t* data = placed.before_guard(message);
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(absorbed_by_kernel(record, 16, data, nblocks),
                                                  absorbed_by_scalar(record, data, nblocks)));
    }
}

}  // namespace
