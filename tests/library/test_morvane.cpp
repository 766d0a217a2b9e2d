// The bit-length entry of every library: its argument checks and their order, and the
// digests of messages that end inside a byte.
#include <cstring>

#include "libraries.hpp"
#include "vesk_types.h"
#include "reference_model.hpp"
#include "test_util.hpp"

namespace vesk_test {
namespace {

class MorvaneEntry : public LibraryTest {
protected:
    int digest_bits() const { return GetParam().width == 64 ? 512 : 1024; }

    std::vector<uint8_t> model_digest(const uint8_t* data, uint64_t bits) const {
        return GetParam().width == 64 ? model::digest_bits<uint64_t>(data, bits)
                                      : model::digest_bits<model::u128>(data, bits);
    }
};

TEST_P(MorvaneEntry, StatusesInOrderAndNothingWrittenOnFailure) {
    const int good = digest_bits(), other = good == 512 ? 1024 : 512;
    const uint8_t data[2] = {0x12, 0x34};
    struct row {
        bool null_digest;
        int bits;
        bool null_data;
        uint64_t data_bits;
        int status;
    };
    constexpr int ok = VESK_OK, bad_bits = VESK_BAD_DIGEST_BITS, null = VESK_NULL_POINTER;
    const row rows[] = {
        {true, good, false, 16, null},       // a null digest is reported first...
        {true, other, true, 16, null},       // ...whatever else is wrong
        {true, 0, false, 0, null},
        {false, other, false, 16, bad_bits},
        {false, 0, false, 16, bad_bits},
        {false, -good, false, 16, bad_bits},
        {false, good + 1, false, 8, bad_bits},
        {false, other, true, 16, bad_bits},  // the size is tested before the data
        {false, good, true, 1, null},
        {false, good, true, 7, null},
        {false, good, true, 8, null},
        {false, good, true, 0, ok},          // null data is fine for the empty message
        {false, good, false, 16, ok},
        {false, good, false, 13, ok},
        // The largest bit lengths: refused before a byte is read (data holds two).
        {true, good, false, ~uint64_t{0}, null},
        {false, other, false, ~uint64_t{0}, bad_bits},
        {false, good, true, ~uint64_t{0}, null},
        {false, good, true, ~uint64_t{0} - 7, null},
    };
    for (const auto& r : rows) {
        std::vector<uint8_t> d(lib->rate(), 0x5A);
        const int got = lib->morvane(r.bits, r.null_data ? nullptr : data, r.data_bits,
                                     r.null_digest ? nullptr : d.data());
        EXPECT_EQ(got, r.status) << "digest_bits " << r.bits << " data_bits " << r.data_bits
                                 << (r.null_digest ? " null digest" : "")
                                 << (r.null_data ? " null data" : "");
        if (r.status != 0) {
            EXPECT_EQ(d, std::vector<uint8_t>(lib->rate(), 0x5A)) << "digest written on failure";
        }
    }
}

// Bit lengths on both sides of the block edges against the model, and the low bits of the
// last byte, which must not matter.
TEST_P(MorvaneEntry, BitLengthsAroundBlockEdges) {
    const std::size_t R = lib->rate();
    const auto msg = random_bytes(2 * R + 2, 11);
    std::vector<uint8_t> d(R);
    for (std::size_t whole : {std::size_t{0}, std::size_t{1}, R - 2, R - 1, R, R + 1, 2 * R - 1, 2 * R}) {
        for (unsigned n = 0; n < 8; ++n) {
            const uint64_t bits = 8 * whole + n;
            ASSERT_EQ(lib->morvane(digest_bits(), msg.data(), bits, d.data()), 0);
            ASSERT_EQ(d, model_digest(msg.data(), bits)) << "data_bits " << bits;
            if (n == 0) continue;
            auto flipped = msg;
            flipped[whole] ^= static_cast<uint8_t>(0xFFu >> n);  // only the ignored bits
            std::vector<uint8_t> d2(R);
            ASSERT_EQ(lib->morvane(digest_bits(), flipped.data(), bits, d2.data()), 0);
            ASSERT_EQ(d2, d) << "ignored bits changed the digest at data_bits " << bits;
        }
    }
}

// Whole bytes give the whole-byte one-shot's digest, through the one-shot path; one bit
// less goes the partial-byte path and gives another digest.
TEST_P(MorvaneEntry, WholeBytesEqualTheOneShot) {
    const auto msg = random_bytes(3 * lib->rate() + 5, 12);
    std::vector<uint8_t> d(lib->rate());
    ASSERT_EQ(lib->morvane(digest_bits(), msg.data(), 8 * msg.size(), d.data()), 0);
    EXPECT_EQ(d, model_digest(msg.data(), 8 * msg.size()));
    EXPECT_EQ(d, lib->digest(msg));
    ASSERT_EQ(lib->morvane(digest_bits(), msg.data(), 8 * msg.size() - 1, d.data()), 0);
    EXPECT_EQ(d, model_digest(msg.data(), 8 * msg.size() - 1));
    EXPECT_NE(d, lib->digest(msg));
}

VESK_FOR_EACH_LIBRARY(MorvaneEntry);

}  // namespace
}  // namespace vesk_test
