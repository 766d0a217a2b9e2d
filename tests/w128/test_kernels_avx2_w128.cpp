// The AVX2 kernels of vesk_w128 (the permutation and avx2_process_full_blocks_i2) against
// the portable code: vesk_permute<W128> and repeated hash_process_block<W128>.
//
// Every case fills the whole context record with its own bytes (state, buf, a buf_len
// below the rate, the trailing padding), runs the kernel on a copy placed at an awkward
// address and the scalar code on an aligned copy, and expects the two records to be equal
// byte for byte: a wrong state shows up, and so does any byte outside the state that a
// kernel touches.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "i2_w128.hpp"
#include "kernel_harness.hpp"
#include "test_util.hpp"
#include "vesk_stream.hpp"

namespace vesk::avx2::w128 {
// Defined in entry_avx2_w128.cpp, built for AVX2: the inline permutation on a state in
// memory (384 bytes, any alignment).
void permutation_i2_avx2_for_tests(uint64_t* state);
}  // namespace vesk::avx2::w128

namespace {

using vesk::W128;
using ctx_t = vesk_w128_hash_ctx;
constexpr std::size_t kRate = W128::rate;
constexpr std::size_t kStateBytes = sizeof(ctx_t::state);

using vesk::avx2::w128::avx2_process_full_blocks_i2;
using vesk::avx2::w128::permutation_i2_avx2_for_tests;

// --- the permutation ---------------------------------------------------------------------

// The record with only its state permuted, by the kernel on a copy `offset` bytes past a
// 64-byte boundary.
std::vector<uint8_t> permuted_by_kernel(const std::vector<uint8_t>& record, std::size_t offset) {
    vesk_test::placed_record<ctx_t> c(offset);
    c.set(record);
    permutation_i2_avx2_for_tests(reinterpret_cast<uint64_t*>(c.bytes()));
    return c.image();
}

std::vector<uint8_t> permuted_by_scalar(const std::vector<uint8_t>& record) {
    return vesk_test::scalar_result<ctx_t>(record,
                                           [](ctx_t* c) { vesk::vesk_permute<W128>(c->state); });
}

// A random record whose state is zero except the bytes set by `fill`.
template <class Fill>
std::vector<uint8_t> record_with_state(uint64_t seed, Fill fill) {
    auto record = vesk_test::random_record<ctx_t>(seed);
    std::memset(record.data(), 0, kStateBytes);
    fill(record.data());
    return record;
}

void set_bit(uint8_t* state, int lane, int bit) {
    state[16 * lane + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

struct state_case {
    const char* name;
    std::vector<uint8_t> record;
};

std::vector<state_case> permutation_cases() {
    std::vector<state_case> cases;
    cases.push_back({"zero state", record_with_state(1, [](uint8_t*) {})});
    // A length word: the state of a fresh context, lane 23 only (low half).
    cases.push_back({"lane 23 only", record_with_state(2, [](uint8_t* s) {
                         const uint64_t length_word = 0x0123456789abcdefull;
                         std::memcpy(s + 16 * 23, &length_word, 8);
                     })});
    cases.push_back({"all ones", record_with_state(3, [](uint8_t* s) {
                         std::memset(s, 0xff, kStateBytes);
                     })});
    for (uint64_t seed = 10; seed < 16; ++seed)
        cases.push_back({"random", vesk_test::random_record<ctx_t>(seed)});
    // Single bits at both ends of both halves: the lanes rotating by 64 or more (3, 6, 10,
    // 12, 13, 15, 18, 20, 21, 23) take the long or mixed forms; 0, 1, 2, 7, 11 and 22 are
    // short lanes, among them the other lane of every mixed register.
    for (int lane : {3, 6, 10, 12, 13, 15, 18, 20, 21, 23, 0, 1, 2, 7, 11, 22})
        for (int bit : {0, 63, 64, 127}) {
            auto one_bit = [&](uint8_t* s) { set_bit(s, lane, bit); };
            cases.push_back({"single bit", record_with_state(100 + 4 * lane + bit % 3, one_bit)});
        }
    return cases;
}

TEST(Avx2I2W128Permutation, MatchesScalarPermutation) {
    VESK_REQUIRE_AVX2();
    for (const auto& c : permutation_cases()) {
        const auto want = permuted_by_scalar(c.record);
        for (std::size_t offset : {0, 16, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", state offset " << offset);
            EXPECT_TRUE(vesk_test::same_record<ctx_t>(permuted_by_kernel(c.record, offset), want));
        }
    }
}

// Independent of the scalar code: the permutation of the all-zero state has the digest of
// the empty message in lanes 0 to 7.
TEST(Avx2I2W128Permutation, ZeroStateGivesEmptyMessageDigest) {
    VESK_REQUIRE_AVX2();
    const auto record = record_with_state(4, [](uint8_t*) {});
    const auto got = permuted_by_kernel(record, 16);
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
    avx2_process_full_blocks_i2(c.get(), data, nblocks);
    return c.image();
}

// Short runs and one long one (the state stays in registers across all its blocks), with
// the message at an odd address and the record aligned, 16 mod 32 and odd.
TEST(Avx2I2W128Absorber, MatchesSuccessiveBlockSteps) {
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

// A run cut into several calls on the same context gives the state of one call: each call
// stores exactly what the next one starts from.
TEST(Avx2I2W128Absorber, AnySplitOfARunGivesTheSameState) {
    VESK_REQUIRE_AVX2();
    constexpr uint64_t total = 12;
    const auto record = vesk_test::random_record<ctx_t>(400);
    const auto message = vesk_test::random_bytes(kRate * total, 401);
    const auto want = absorbed_by_scalar(record, message.data(), total);
    const std::vector<std::vector<uint64_t>> splits = {
        {1, 11}, {11, 1}, {5, 2, 5}, {3, 4, 5}, std::vector<uint64_t>(total, 1)};
    for (const auto& split : splits) {
        SCOPED_TRACE(testing::Message() << split.size() << " calls, first " << split.front());
        vesk_test::placed_record<ctx_t> c(16);
        c.set(record);
        const uint8_t* data = message.data();
        for (uint64_t n : split) {
            avx2_process_full_blocks_i2(c.get(), data, n);
            data += kRate * n;
        }
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(c.image(), want));
    }
}

// The message ends at the last readable byte before an inaccessible page: a read past
// data + 128 nblocks faults.
TEST(Avx2I2W128Absorber, ReadsNothingPastTheLastBlock) {
    VESK_REQUIRE_AVX2();
    for (uint64_t nblocks : {1, 2, 9}) {
        SCOPED_TRACE(testing::Message() << "nblocks " << nblocks);
        const auto record = vesk_test::random_record<ctx_t>(500 + nblocks);
        const auto message = vesk_test::random_bytes(kRate * nblocks, 600 + nblocks);
        vesk_test::placed_message placed(message.size());
        const uint8_t* data = placed.before_guard(message);
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(absorbed_by_kernel(record, 1, data, nblocks),
                                                  absorbed_by_scalar(record, data, nblocks)));
    }
}

}  // namespace
