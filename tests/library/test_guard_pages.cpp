// No entry point reads or writes a byte outside the caller's buffers: messages and digests
// are placed so that their last byte is the last accessible one before a PROT_NONE page,
// and any overrun faults.
#include "guard_page.hpp"
#include "libraries.hpp"
#include "test_util.hpp"

namespace vesk_test {
namespace {

class GuardPages : public LibraryTest {};

TEST_P(GuardPages, EveryLengthUpToFourBlocks) {
    const library& ref = portable(GetParam().width);
    const std::size_t R = lib->rate();
    const int bits = GetParam().width == 64 ? 512 : 1024;
    const auto msg = random_bytes(4 * R + 2, 21);
    guarded_buffer data_mem(4 * R + 2), digest_mem(R);
    uint8_t* digest = digest_mem.tail(R);
    std::vector<uint8_t> want(R);

    for (std::size_t len = 0; len <= 4 * R + 1; ++len) {
        SCOPED_TRACE("len " + std::to_string(len));
        const uint8_t* data = data_mem.tail_copy(msg.data(), len);
        ref.hash(msg.data(), len, want.data());
        for (auto [name, fn] : lib->oneshots()) {
            fn(data, len, digest);
            ASSERT_EQ(std::vector<uint8_t>(digest, digest + R), want) << name;
        }
        ASSERT_EQ(lib->morvane(bits, data, 8 * len, digest), 0);
        ASSERT_EQ(std::vector<uint8_t>(digest, digest + R), want) << "Morvane";

        // Streaming: one call for all, and a top-up of a partial buffer followed by the
        // rest, which ends at the guard.
        for (std::size_t first : {std::size_t{0}, std::size_t{3}}) {
            if (first > len) continue;
            ctx_storage ctx;
            lib->init(&ctx, 8 * len);
            lib->absorb(&ctx, msg.data(), first);
            const uint8_t* rest = data_mem.tail_copy(msg.data() + first, len - first);
            lib->absorb(&ctx, rest, len - first);
            lib->final(&ctx, digest);
            ASSERT_EQ(std::vector<uint8_t>(digest, digest + R), want) << "stream, first " << first;
        }

        // A partial last byte is the last byte read.
        if (len == 0) continue;
        for (unsigned n = 1; n < 8; n += 3) {
            const uint64_t data_bits = 8 * (len - 1) + n;
            data = data_mem.tail_copy(msg.data(), len);
            ASSERT_EQ(ref.morvane(bits, msg.data(), data_bits, want.data()), 0);
            ASSERT_EQ(lib->morvane(bits, data, data_bits, digest), 0);
            ASSERT_EQ(std::vector<uint8_t>(digest, digest + R), want) << "bits " << data_bits;
        }
    }
}

VESK_FOR_EACH_LIBRARY(GuardPages);

}  // namespace
}  // namespace vesk_test
