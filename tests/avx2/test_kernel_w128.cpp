// The W128 AVX2 permutation and multi-block absorber against the scalar code.
//
// Every case fills the whole context record (state, buf, buf_len and the trailing
// padding) with its own bytes and expects back exactly that record with only the state
// replaced by the scalar result, so bytes outside the state that the kernels touch show
// up as a mismatch as well.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "guard_page.hpp"
#include "test_util.hpp"
#include "vesk_avx2.hpp"
#include "vesk_stream.hpp"

namespace {

using vesk::W128;
using ctx_t = vesk_w128_hash_ctx;
constexpr std::size_t kRate = W128::rate;

// A context record inside a 32-byte-aligned buffer at byte `offset` (0 or 16), so that
// the kernels also see a record that is 16- but not 32-byte aligned.
class placed_ctx {
public:
    explicit placed_ctx(std::size_t offset) : ctx_(new (storage_ + offset) ctx_t) {}
    ctx_t* get() { return ctx_; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(ctx_); }

private:
    alignas(32) uint8_t storage_[sizeof(ctx_t) + 32];
    ctx_t* ctx_;
};

std::vector<uint8_t> random_record(uint64_t seed) {
    auto r = vesk_test::random_bytes(sizeof(ctx_t), seed);
    r[offsetof(ctx_t, buf_len)] &= 0x7f;  // a buf_len below the rate, as between calls
    for (std::size_t i = 1; i < 8; ++i) r[offsetof(ctx_t, buf_len) + i] = 0;
    return r;
}

// The record with its state replaced by `steps` applied to it with the scalar code.
template <class Steps>
std::vector<uint8_t> scalar_result(const std::vector<uint8_t>& record, Steps steps) {
    ctx_t ref;
    std::memcpy(&ref, record.data(), sizeof ref);
    steps(&ref);
    std::vector<uint8_t> out(sizeof ref);
    std::memcpy(out.data(), &ref, sizeof ref);
    return out;
}

void expect_record(const uint8_t* got, const std::vector<uint8_t>& want, const char* what) {
    EXPECT_EQ(vesk_test::to_hex(got, sizeof(ctx_t)), vesk_test::to_hex(want)) << what;
}

// --- the permutation ----------------------------------------------------------------------

std::vector<uint8_t> permuted_by_kernel(const std::vector<uint8_t>& record, std::size_t offset) {
    placed_ctx c(offset);
    std::memcpy(c.bytes(), record.data(), sizeof(ctx_t));
    vesk::avx2::vesk_permute_avx2_for_tests(c.get());
    return {c.bytes(), c.bytes() + sizeof(ctx_t)};
}

void expect_permutation_matches(const std::vector<uint8_t>& record, const char* what) {
    const auto want = scalar_result(record, [](ctx_t* c) { vesk::vesk_permute<W128>(c->state); });
    for (std::size_t offset : {0, 16})
        expect_record(permuted_by_kernel(record, offset).data(), want, what);
}

TEST(Avx2W128Permutation, MatchesScalarOnRandomAndUniformStates) {
    for (uint64_t seed = 1; seed <= 8; ++seed)
        expect_permutation_matches(random_record(seed), "random");

    for (uint8_t fill : {0x00, 0xff}) {
        auto record = random_record(100 + fill);
        std::memset(record.data(), fill, sizeof(ctx_t::state));
        expect_permutation_matches(record, fill ? "all-ones state" : "all-zero state");
    }
}

// Single set bits at both ends of both halves of every lane: the lanes that rotate by 64
// or more and the registers whose two lanes rotate on different sides of 64 take the
// exchanged-halves paths of the rotation.
TEST(Avx2W128Permutation, MatchesScalarOnSingleBitStates) {
    for (int lane = 0; lane < 24; ++lane)
        for (int bit : {0, 63, 64, 127}) {
            auto record = random_record(7);
            std::memset(record.data(), 0, sizeof(ctx_t::state));
            record[16 * lane + bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
            SCOPED_TRACE(testing::Message() << "lane " << lane << " bit " << bit);
            expect_permutation_matches(record, "single bit");
        }
}

// Independent of the scalar code: the permutation of the all-zero state has the digest of
// the empty message in lanes 0 to 7.
TEST(Avx2W128Permutation, ZeroStateGivesEmptyMessageDigest) {
    placed_ctx c(0);
    std::memset(c.bytes(), 0, sizeof(ctx_t));
    vesk::avx2::vesk_permute_avx2_for_tests(c.get());
    EXPECT_EQ(vesk_test::to_hex(c.bytes(), kRate),
              "6dd496a29e4e85ef55d7cf102019394f470e04b15e2a7aec779f76162ee0b866"
              "110265d3cf89010c68058da8bae69660a20357ccff935a3836cadd585df5d438"
              "887be67db3aba8892b35103e295fee72d7317d70d60d916365b77f76bf286f0d"
              "d3a67d5037089bd88d4ada4c689c573312f460633d7eb6f3abe50e0222a95c47");
}

// --- the absorber ---------------------------------------------------------------------------

std::vector<uint8_t> absorbed_by_scalar(const std::vector<uint8_t>& record, const uint8_t* data,
                                        uint64_t nblocks) {
    return scalar_result(record, [&](ctx_t* c) {
        for (uint64_t b = 0; b < nblocks; ++b)
            vesk::hash_process_block<W128>(c, data + kRate * b);
    });
}

// nblocks 1 to 9, message at an even and an odd address, record 32- and 16-byte aligned.
TEST(Avx2W128Absorber, MatchesSuccessiveBlockSteps) {
    for (uint64_t nblocks = 1; nblocks <= 9; ++nblocks) {
        const auto record = random_record(200 + nblocks);
        const auto message = vesk_test::random_bytes(kRate * nblocks + 1, 300 + nblocks);
        for (std::size_t data_offset : {0, 1})
            for (std::size_t ctx_offset : {0, 16}) {
                SCOPED_TRACE(testing::Message() << "nblocks " << nblocks << " data offset "
                                                << data_offset << " ctx offset " << ctx_offset);
                const uint8_t* data = message.data() + data_offset;
                placed_ctx c(ctx_offset);
                std::memcpy(c.bytes(), record.data(), sizeof(ctx_t));
                vesk::avx2::vesk_absorb_blocks_avx2(c.get(), data, nblocks);
                expect_record(c.bytes(), absorbed_by_scalar(record, data, nblocks), "absorb");
            }
    }
}

// The message ends right before an inaccessible page: a read past its last byte faults.
// With nblocks 0 the data pointer is the inaccessible page itself and the record must
// come back unchanged.
TEST(Avx2W128Absorber, ReadsNothingPastTheLastBlock) {
    vesk_test::guarded_buffer guard(kRate * 9);
    for (uint64_t nblocks : {0, 1, 2, 9}) {
        SCOPED_TRACE(testing::Message() << "nblocks " << nblocks);
        const auto record = random_record(400 + nblocks);
        const auto message = vesk_test::random_bytes(kRate * nblocks, 500 + nblocks);
        const uint8_t* data = guard.tail_copy(message.data(), message.size());
        placed_ctx c(16);
        std::memcpy(c.bytes(), record.data(), sizeof(ctx_t));
        vesk::avx2::vesk_absorb_blocks_avx2(c.get(), data, nblocks);
        expect_record(c.bytes(), absorbed_by_scalar(record, data, nblocks), "guarded absorb");
    }
}

}  // namespace
