// All libraries of a width return the model's digest for every length from 0 to 4R+1,
// through every one-shot and through Morvane.
#include "libraries.hpp"
#include "reference_model.hpp"
#include "test_util.hpp"

namespace vesk_test {
namespace {

TEST(CrossLibrary, EveryLibraryAgreesWithTheModelForEveryLengthUpToFourBlocks) {
    for (int width : {64, 128}) {
        const std::size_t R = width == 64 ? 64 : 128;
        const auto msg = random_bytes(4 * R + 1, 31);
        std::vector<const library*> libs;
        for (const auto& info : built_libraries())
            if (info.width == width && processor_runs(info)) libs.push_back(&open_library(info));
        ASSERT_FALSE(libs.empty());
        for (std::size_t len = 0; len <= 4 * R + 1; ++len) {
            const std::vector<uint8_t> m(msg.begin(), msg.begin() + static_cast<long>(len));
            const auto want = width == 64 ? model::digest_bytes<uint64_t>(m, 8 * len)
                                          : model::digest_bytes<model::u128>(m, 8 * len);
            std::vector<uint8_t> d(R);
            for (const library* l : libs) {
                for (auto [name, fn] : l->oneshots()) {
                    fn(m.data(), len, d.data());
                    ASSERT_EQ(d, want) << l->info->name << " " << name << " len " << len;
                }
                ASSERT_EQ(l->morvane(static_cast<int>(8 * R), m.data(), 8 * len, d.data()), 0);
                ASSERT_EQ(d, want) << l->info->name << " Morvane len " << len;
            }
        }
    }
}

// Long messages in one call: over 300 blocks and 1 MiB, each a few bytes past a block
// edge, through every one-shot and through a single absorb, against the model. An
// absorber that miscounts long runs of blocks (a narrow counter, a wrong end pointer)
// shows only here.
TEST(CrossLibrary, LongMessagesInOneCall) {
    for (int width : {64, 128}) {
        const std::size_t R = width == 64 ? 64 : 128;
        for (std::size_t len : {301 * R + 3, std::size_t{1} << 20 | 5}) {
            const auto msg = random_bytes(len, 41 + len);
            const auto want = width == 64 ? model::digest_bytes<uint64_t>(msg, 8 * len)
                                          : model::digest_bytes<model::u128>(msg, 8 * len);
            std::vector<uint8_t> d(R);
            for (const auto& info : built_libraries()) {
                if (info.width != width || !processor_runs(info)) continue;
                const library& l = open_library(info);
                for (auto [name, fn] : l.oneshots()) {
                    fn(msg.data(), len, d.data());
                    EXPECT_EQ(d, want) << info.name << " " << name << " len " << len;
                }
                ctx_storage ctx;
                l.init(&ctx, 8 * len);
                l.absorb(&ctx, msg.data(), len);
                l.final(&ctx, d.data());
                EXPECT_EQ(d, want) << info.name << " one absorb, len " << len;
            }
        }
    }
}

// A message of more than 65,536 blocks ending inside a byte: Morvane then runs the
// block-wise absorb, which in vesk_w128 hands all whole blocks to one call of its
// multi-block absorber. An absorber that counts the blocks in 16 bits would stop after
// the first. One call per library, against the portable library, as the model would take
// too long under emulation.
TEST(CrossLibrary, MorvanePastSixteenBitBlockCounts) {
    constexpr std::size_t R = 128;
    const std::size_t whole = 65537 * R + 3;
    const uint64_t bits = 8 * whole + 5;
    const library& ref = portable(128);
    std::vector<const library*> libs;
    for (const auto& info : built_libraries())
        if (info.width == 128 && &info != ref.info && processor_runs(info))
            libs.push_back(&open_library(info));
    if (libs.empty()) GTEST_SKIP() << "no W128 library but the portable one runs on this processor";
    const auto msg = random_bytes(whole + 1, 43);
    std::vector<uint8_t> want(R), d(R);
    ASSERT_EQ(ref.morvane(1024, msg.data(), bits, want.data()), 0);
    for (const library* l : libs) {
        ASSERT_EQ(l->morvane(1024, msg.data(), bits, d.data()), 0);
        EXPECT_EQ(d, want) << l->info->name << " Morvane, data_bits " << bits;
    }
}

}  // namespace
}  // namespace vesk_test
