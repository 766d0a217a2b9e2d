// Internal pieces of the streaming code that the exported functions do not show alone.
#include <gtest/gtest.h>

#include <cstring>

#include "reference_model.hpp"
#include "test_util.hpp"
#include "vesk_stream.hpp"

namespace {

TEST(PartialByte, Table) {
    struct row {
        unsigned n;
        uint8_t in, out;
    };
    const row rows[] = {{1, 0x80, 0xFF}, {1, 0x00, 0xFE}, {1, 0x7F, 0xFE}, {2, 0x40, 0xFE},
                        {2, 0x5F, 0xFE}, {2, 0x80, 0xFD}, {3, 0xA0, 0xFD}, {3, 0xC0, 0xFB},
                        {4, 0x10, 0xF8}, {7, 0x80, 0x81}, {7, 0x02, 0xC0}, {7, 0xFE, 0xFF},
                        {7, 0xFF, 0xFF}};
    for (const auto& r : rows)
        EXPECT_EQ(vesk::partial_byte(r.in, r.n), r.out) << "n=" << r.n << " in=" << int(r.in);
}

// A final with nothing buffered runs the bare permutation only; a second final therefore
// gives the rate of the permuted first result.
template <class W>
void second_final_is_one_more_permutation() {
    typename W::ctx ctx;
    vesk::hash_init<W>(&ctx, 24);
    const uint8_t msg[3] = {'a', 'b', 'c'};
    vesk::hash_absorb<W>(&ctx, msg, 3);
    uint8_t first[W::rate], second[W::rate];
    vesk::hash_final<W>(&ctx, first);
    EXPECT_EQ(ctx.buf_len, 0u);
    alignas(16) uint64_t state[W::state_words];
    std::memcpy(state, ctx.state, sizeof state);
    vesk::vesk_permute<W>(state);
    vesk::hash_final<W>(&ctx, second);
    EXPECT_EQ(std::memcmp(second, state, W::rate), 0);
    EXPECT_NE(std::memcmp(first, second, W::rate), 0);
}

TEST(Final, SecondFinalIsOneMorePermutation) {
    second_final_is_one_more_permutation<vesk::W64>();
    second_final_is_one_more_permutation<vesk::W128>();
}

// The block step from a random state, so that every capacity lane has something to feed
// forward, against the model; the block is the context's own buf, which the step reads
// only after the permutation.
template <class W>
void block_step_matches_model() {
    using L = vesk_test::model::lane<W::rate == 64 ? 64 : 128>;
    typename W::ctx ctx;
    const auto image = vesk_test::random_bytes(sizeof ctx.state + sizeof ctx.buf, 4);
    std::memcpy(ctx.state, image.data(), sizeof ctx.state);
    std::memcpy(ctx.buf, image.data() + sizeof ctx.state, sizeof ctx.buf);
    ctx.buf_len = 5;

    L model[24];
    std::memcpy(model, ctx.state, sizeof model);
    vesk_test::model::block_step(model, ctx.buf);

    vesk::hash_process_block<W>(&ctx, ctx.buf);
    EXPECT_EQ(std::memcmp(ctx.state, model, sizeof model), 0);
    EXPECT_EQ(std::memcmp(ctx.buf, image.data() + sizeof ctx.state, sizeof ctx.buf), 0);
    EXPECT_EQ(ctx.buf_len, 5u);
}

TEST(BlockStep, FeedsTheCapacityForwardAndXorsTheBlockAfterThePermutation) {
    block_step_matches_model<vesk::W64>();
    block_step_matches_model<vesk::W128>();
}

// The absorb keeps the bytes of buf after a block step and only resets buf_len.
TEST(Absorb, FullBufferIsAbsorbedAtOnceAndKept) {
    vesk::W64::ctx ctx;
    vesk::hash_init<vesk::W64>(&ctx, 0);
    const auto msg = vesk_test::random_bytes(64, 3);
    vesk::hash_absorb<vesk::W64>(&ctx, msg.data(), 64);
    EXPECT_EQ(ctx.buf_len, 0u);
    EXPECT_EQ(std::memcmp(ctx.buf, msg.data(), 64), 0);

    uint64_t model[24] = {};
    vesk_test::model::block_step(model, msg.data());
    EXPECT_EQ(std::memcmp(ctx.state, model, sizeof model), 0);
}

}  // namespace
