// The W64 AVX2 kernels of vesk_w64_avx2 against the scalar permutation and block step.
//
// Every case fills the whole context record with its own bytes and expects back exactly
// that record with only the state replaced by the scalar result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel_harness.hpp"
#include "vesk_avx2.hpp"
#include "vesk_stream.hpp"

namespace {

using ctx_t = vesk_w64_hash_ctx;
using vesk_test::placed_record;
using vesk_test::same_record;
constexpr std::size_t kBlock = 64;

std::vector<uint8_t> with_state(std::vector<uint8_t> record, int fill) {
    std::memset(record.data(), fill, sizeof(ctx_t::state));
    return record;
}

TEST(Avx2W64Permute, MatchesScalarPermutation) {
    VESK_REQUIRE_AVX2();
    struct state_case {
        const char* name;
        std::vector<uint8_t> record;
    };
    const state_case cases[] = {
        {"zero", with_state(vesk_test::random_record<ctx_t>(1), 0x00)},
        {"ones", with_state(vesk_test::random_record<ctx_t>(2), 0xFF)},
        {"random 1", vesk_test::random_record<ctx_t>(3)},
        {"random 2", vesk_test::random_record<ctx_t>(4)},
    };
    for (const auto& c : cases)
        for (std::size_t offset : {0, 8, 16, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", record at offset " << offset);
            const auto want = vesk_test::scalar_result<ctx_t>(
                c.record, [](ctx_t* x) { vesk::vesk_permute<vesk::W64>(x->state); });
            placed_record<ctx_t> r(offset);
            r.set(c.record);
            vesk::avx2::vesk_permute_avx2(r.get());
            EXPECT_TRUE(same_record<ctx_t>(r.image(), want));
        }
}

// Independent of the scalar code: the all-zero state permuted once holds the digest of
// the empty message in lanes 0 to 7.
TEST(Avx2W64Permute, ZeroStateGivesEmptyMessageDigest) {
    VESK_REQUIRE_AVX2();
    ctx_t ctx{};
    vesk::avx2::vesk_permute_avx2(&ctx);
    EXPECT_EQ(vesk_test::to_hex(reinterpret_cast<const uint8_t*>(ctx.state), 64),
              "d55d1c89f452640ae14cdd44b1fb14c9764232de91fdbad44849e47de5f8e455"
              "79adc781ee04bb243e6b60e18e084abc80c04dede954875e566e1d0d35e3feb1");
}

// nblocks 1 to 9 and a long run, the record at several offsets, the message at an odd
// address and ending right before an inaccessible page.
TEST(Avx2W64Absorb, MatchesSuccessiveBlockSteps) {
    VESK_REQUIRE_AVX2();
    vesk_test::placed_message place(kBlock * 300);
    for (uint64_t nblocks : {1, 2, 3, 4, 5, 6, 7, 8, 9, 300}) {
        const auto record = vesk_test::random_record<ctx_t>(200 + nblocks);
        const auto message = vesk_test::random_bytes(kBlock * nblocks, 100 + nblocks);
        const auto want = vesk_test::scalar_result<ctx_t>(record, [&](ctx_t* c) {
            for (uint64_t b = 0; b < nblocks; ++b)
                vesk::hash_process_block<vesk::W64>(c, message.data() + kBlock * b);
        });
        for (std::size_t offset : {0, 8, 1})
            for (bool guarded : {false, true}) {
                SCOPED_TRACE(testing::Message() << "nblocks " << nblocks << ", record at offset "
                                                << offset << (guarded ? ", guarded" : ", odd data"));
                const uint8_t* data = guarded ? place.before_guard(message) : place.odd(message);
                placed_record<ctx_t> r(offset);
                r.set(record);
                vesk::avx2::vesk_absorb_blocks_avx2(r.get(), data, nblocks);
                EXPECT_TRUE(same_record<ctx_t>(r.image(), want));
            }
    }
}

// nblocks 0 returns at once: the data pointer is the first byte of the inaccessible
// page, and the record must be unchanged.
TEST(Avx2W64Absorb, ZeroBlocksTouchesNothing) {
    VESK_REQUIRE_AVX2();
    vesk_test::guarded_buffer guard(kBlock);
    const auto record = vesk_test::random_record<ctx_t>(9);
    placed_record<ctx_t> r(0);
    r.set(record);
    vesk::avx2::vesk_absorb_blocks_avx2(r.get(), guard.tail(0), 0);
    EXPECT_TRUE(same_record<ctx_t>(r.image(), record));
}

}  // namespace
