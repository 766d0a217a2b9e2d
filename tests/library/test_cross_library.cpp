// All libraries of a width return the model's digest for every length from 0 to 4R+1,
// through every one-shot and through Morvane; long messages through every entry.
#include "libraries.hpp"
#include "long_messages.hpp"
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

// Messages of more than 65,536 blocks (long_messages.hpp) in one call through every
// entry of every library of the width that runs here, the portable one aside: init, a
// single absorb and final; each one-shot; Morvane on the whole bytes, and on the whole
// bytes and a partial last byte. The last runs the block-wise absorb, which in the
// multi-path libraries hands all whole blocks to one call of the multi-block absorber.
// Each against the portable library of its width, as the model would take too long under
// emulation.
TEST(CrossLibrary, LongMessagesPastSixteenBitBlockCounts) {
    bool compared = false;
    for (const auto& row : LONG_MESSAGES) {
        const library& ref = portable(row.width);
        std::vector<const library*> libs;
        for (const auto& info : built_libraries())
            if (info.width == row.width && &info != ref.info && processor_runs(info))
                libs.push_back(&open_library(info));
        if (libs.empty()) continue;
        compared = true;
        const std::size_t R = ref.rate();
        const int digest_bits = static_cast<int>(8 * R);
        const uint64_t bits = 8 * row.len + row.last_bits;
        const auto msg = random_bytes(row.len + 1, row.seed);
        std::vector<uint8_t> want(R), want_bits(R), d(R);
        ref.hash(msg.data(), row.len, want.data());
        ASSERT_EQ(ref.morvane(digest_bits, msg.data(), bits, want_bits.data()), 0);
        for (const library* l : libs) {
            const std::string where = l->info->name + ", len " + std::to_string(row.len);
            ctx_storage ctx;
            l->init(&ctx, 8 * row.len);
            l->absorb(&ctx, msg.data(), row.len);
            l->final(&ctx, d.data());
            EXPECT_EQ(to_hex(d), to_hex(want)) << where << ": init, one absorb, final";
            for (auto [name, fn] : l->oneshots()) {
                fn(msg.data(), row.len, d.data());
                EXPECT_EQ(to_hex(d), to_hex(want)) << where << ": " << name;
            }
            ASSERT_EQ(l->morvane(digest_bits, msg.data(), 8 * row.len, d.data()), 0);
            EXPECT_EQ(to_hex(d), to_hex(want)) << where << ": Morvane, whole bytes";
            ASSERT_EQ(l->morvane(digest_bits, msg.data(), bits, d.data()), 0);
            EXPECT_EQ(to_hex(d), to_hex(want_bits)) << where << ": Morvane, data_bits " << bits;
        }
    }
    if (!compared) GTEST_SKIP() << "no library but the portable ones runs on this processor";
}

}  // namespace
}  // namespace vesk_test
