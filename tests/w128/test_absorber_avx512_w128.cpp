// The W128 AVX-512 multi-block absorber of vesk_w128 against the portable block step.
//
// Every case fills the whole context record (state, buf, a buf_len that is not 0, the
// trailing padding) with random bytes and expects back exactly the record that repeated
// portable block steps give: a wrong state shows up, and so does any byte of buf,
// buf_len or the padding that the kernel touches.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "i2_w128.hpp"
#include "kernel_harness.hpp"
#include "test_util.hpp"
#include "vesk_stream.hpp"

namespace {

using vesk::W128;
using ctx_t = vesk_w128_hash_ctx;
constexpr std::size_t kRate = W128::rate;

using vesk::avx512::w128::avx512_process_full_blocks_i2;

std::vector<uint8_t> absorbed_by_scalar(const std::vector<uint8_t>& record, const uint8_t* data,
                                        uint64_t nblocks) {
    return vesk_test::scalar_result<ctx_t>(record, [&](ctx_t* c) {
        for (uint64_t b = 0; b < nblocks; ++b) vesk::hash_process_block<W128>(c, data + kRate * b);
    });
}

// One call of the kernel on a copy of `record` placed `ctx_offset` bytes past a 64-byte
// boundary.
std::vector<uint8_t> absorbed_by_kernel(const std::vector<uint8_t>& record, std::size_t ctx_offset,
                                        const uint8_t* data, uint64_t nblocks) {
    vesk_test::placed_record<ctx_t> c(ctx_offset);
    c.set(record);
    avx512_process_full_blocks_i2(c.get(), data, nblocks);
    return c.image();
}

// Short runs and one long one (the state stays in registers across all of its blocks),
// each with the message at an odd address and the record aligned, odd and 16-aligned.
TEST(Avx512W128Absorber, MatchesSuccessiveBlockSteps) {
    VESK_REQUIRE_AVX512();
    for (uint64_t nblocks : {1, 2, 3, 9, 300}) {
        const auto record = vesk_test::random_record<ctx_t>(100 + nblocks);
        const auto message = vesk_test::random_bytes(kRate * nblocks, 200 + nblocks);
        vesk_test::placed_message placed(message.size());
        const uint8_t* data = placed.odd(message);
        const auto want = absorbed_by_scalar(record, data, nblocks);
        for (std::size_t ctx_offset : {0, 1, 16}) {
            SCOPED_TRACE(testing::Message()
                         << "nblocks " << nblocks << ", ctx offset " << ctx_offset);
            EXPECT_TRUE(vesk_test::same_record<ctx_t>(
                absorbed_by_kernel(record, ctx_offset, data, nblocks), want));
        }
    }
}

// A run cut into several calls on the same context gives the state of one call: what a
// call stores is exactly what the next one starts from.
TEST(Avx512W128Absorber, AnySplitOfARunGivesTheSameState) {
    VESK_REQUIRE_AVX512();
    constexpr uint64_t total = 20;
    const auto record = vesk_test::random_record<ctx_t>(300);
    const auto message = vesk_test::random_bytes(kRate * total, 301);
    const auto want = absorbed_by_scalar(record, message.data(), total);

    const std::vector<std::vector<uint64_t>> splits = {
        {1, 19}, {19, 1}, {7, 6, 7}, {2, 3, 5, 10}, std::vector<uint64_t>(total, 1)};
    for (const auto& split : splits) {
        SCOPED_TRACE(testing::Message() << "split into " << split.size() << " calls, first "
                                        << split.front());
        vesk_test::placed_record<ctx_t> c(1);
        c.set(record);
        const uint8_t* data = message.data();
        for (uint64_t n : split) {
            avx512_process_full_blocks_i2(c.get(), data, n);
            data += kRate * n;
        }
        ASSERT_EQ(data, message.data() + kRate * total);
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(c.image(), want));
    }
}

// The message ends at the last readable byte before an inaccessible page: a read past the
// last block faults. With nblocks 0 the data pointer is the inaccessible page itself, and
// the kernel returns at once with the record unchanged.
TEST(Avx512W128Absorber, ReadsNothingPastTheLastBlock) {
    VESK_REQUIRE_AVX512();
    for (uint64_t nblocks : {0, 1, 2, 9}) {
        SCOPED_TRACE(testing::Message() << "nblocks " << nblocks);
        const auto record = vesk_test::random_record<ctx_t>(400 + nblocks);
        const auto message = vesk_test::random_bytes(kRate * nblocks, 500 + nblocks);
        vesk_test::placed_message placed(message.size());
        const uint8_t* data = placed.before_guard(message);
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(absorbed_by_kernel(record, 8, data, nblocks),
                                                  absorbed_by_scalar(record, data, nblocks)));
    }
}

// Independent of the scalar block step: one zero block absorbed from the initial state of a
// 128-byte message, then the bare permutation, gives that message's known digest.
TEST(Avx512W128Absorber, ZeroBlockGivesKnownDigest) {
    VESK_REQUIRE_AVX512();
    ctx_t initial;
    vesk::hash_init<W128>(&initial, 8 * kRate);
    const std::vector<uint8_t> zeros(kRate, 0);
    vesk_test::placed_record<ctx_t> c(1);
    std::memcpy(c.bytes(), &initial, sizeof initial);
    avx512_process_full_blocks_i2(c.get(), zeros.data(), 1);
    ctx_t final_step;
    std::memcpy(&final_step, c.bytes(), sizeof final_step);
    vesk::vesk_permute<W128>(final_step.state);
    EXPECT_EQ(vesk_test::to_hex(reinterpret_cast<const uint8_t*>(final_step.state), kRate),
              "c867e1005b66f4668802cd84184faa6e19a419ec26503ce1f765120e451b3b37"
              "732b3836fe5f97f4c04337c81591d18e859759cc8b38c6189a7e496d25514836"
              "f08b7c550d1a06ebed83f773c833689df695d5bf991d92fb4497634fec935f29"
              "08ce69335a4b680d1ac42e6e54083cd4456e22b948d362347dc80c73113bf02e");
}

}  // namespace
