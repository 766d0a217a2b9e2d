// Records and digests at addresses that no compiler would choose: a W64 context may lie at
// any address and every digest may be written to any address, in every library. Each
// region sits between sentinel bytes, which must come through every call untouched, so an
// entry that rounds a pointer to an aligned address shows as well as one that faults.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fenced_region.hpp"
#include "libraries.hpp"
#include "reference_model.hpp"
#include "test_util.hpp"

namespace vesk_test {
namespace {

// Offsets from a 64-byte boundary, for W64 records and for digests of both widths. W128
// records must stay on a 16-byte boundary; they lie 16 bytes past a 64-byte one, so that a
// kernel assuming 32-byte alignment of the state would still fault.
constexpr std::size_t ODD_OFFSETS[] = {1, 2, 3, 4, 5, 6, 7};
constexpr std::size_t W128_RECORD_OFFSET = 16;

class OddAddresses : public LibraryTest {};

// Every entry that writes a digest, at every offset, against the model; streaming with the
// record at every offset besides. The pieces of the stream buffer a partial block, top it
// up, hand two whole blocks straight from the caller's memory to the block-wise absorber,
// and leave a partial block for the final to pad.
TEST_P(OddAddresses, RecordsAndDigestsAtEveryOffset) {
    const std::size_t R = lib->rate();
    const int digest_bits = GetParam().width == 64 ? 512 : 1024;
    const auto msg = random_bytes(4 * R + 7, 61);
    const uint64_t partial_bits = 8 * msg.size() - 3;
    const auto want = GetParam().width == 64
                          ? model::digest_bytes<uint64_t>(msg, 8 * msg.size())
                          : model::digest_bytes<model::u128>(msg, 8 * msg.size());
    const auto want_partial = GetParam().width == 64
                                  ? model::digest_bits<uint64_t>(msg.data(), partial_bits)
                                  : model::digest_bits<model::u128>(msg.data(), partial_bits);
    std::vector<std::size_t> record_offsets(std::begin(ODD_OFFSETS), std::end(ODD_OFFSETS));
    if (GetParam().width == 128) record_offsets = {W128_RECORD_OFFSET};

    for (std::size_t digest_offset : ODD_OFFSETS) {
        SCOPED_TRACE("digest at offset " + std::to_string(digest_offset));
        for (auto [name, fn] : lib->oneshots()) {
            fenced_region digest(R, digest_offset);
            fn(msg.data(), msg.size(), digest.get());
            EXPECT_EQ(digest.contents(), want) << name;
            EXPECT_TRUE(digest.fences_intact()) << name;
        }
        for (uint64_t bits : {uint64_t{8} * msg.size(), partial_bits}) {
            fenced_region digest(R, digest_offset);
            ASSERT_EQ(lib->morvane(digest_bits, msg.data(), bits, digest.get()), 0);
            EXPECT_EQ(digest.contents(), bits == partial_bits ? want_partial : want)
                << "Morvane, data_bits " << bits;
            EXPECT_TRUE(digest.fences_intact()) << "Morvane, data_bits " << bits;
        }
        for (std::size_t record_offset : record_offsets) {
            SCOPED_TRACE("record at offset " + std::to_string(record_offset));
            fenced_region record(lib->ctx_size(), record_offset), digest(R, digest_offset);
            lib->init(record.get(), 8 * msg.size());
            std::size_t pos = 0;
            for (std::size_t piece : {std::size_t{5}, 3 * R + 3, R - 1}) {
                lib->absorb(record.get(), msg.data() + pos, piece);
                pos += piece;
                ASSERT_TRUE(record.fences_intact()) << "absorb ending at " << pos;
            }
            ASSERT_EQ(pos, msg.size());
            lib->final(record.get(), digest.get());
            EXPECT_EQ(digest.contents(), want) << "final";
            EXPECT_TRUE(record.fences_intact()) << "final";
            EXPECT_TRUE(digest.fences_intact()) << "final";
        }
    }
}

VESK_FOR_EACH_LIBRARY(OddAddresses);

}  // namespace
}  // namespace vesk_test
