// avx2_hash_i2_fastpath, the AVX2 one-shot of vesk_w128, against the portable streaming
// interface (hash_init with the same length word, hash_absorb, hash_final) and against
// known digests. It ends in vesk_hash_final_i2, so this test links the whole accelerated
// path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "i2_w128.hpp"
#include "kernel_harness.hpp"
#include "test_util.hpp"
#include "vesk_stream.hpp"

namespace {

using vesk::W128;
using ctx_t = vesk_w128_hash_ctx;
constexpr std::size_t kRate = W128::rate;

using vesk::avx2::w128::avx2_hash_i2_fastpath;

std::vector<uint8_t> streamed_digest(const uint8_t* data, std::size_t len, uint64_t length_word) {
    ctx_t ctx;
    vesk::hash_init<W128>(&ctx, length_word);
    vesk::hash_absorb<W128>(&ctx, data, len);
    std::vector<uint8_t> digest(kRate);
    vesk::hash_final<W128>(&ctx, digest.data());
    return digest;
}

// The fast path's digest, written at an odd address between guard bytes that must stay.
std::vector<uint8_t> fastpath_digest(const uint8_t* data, std::size_t len, uint64_t length_word) {
    std::vector<uint8_t> out(kRate + 34, 0xA5);
    uint8_t* digest = out.data() + 17;
    avx2_hash_i2_fastpath(data, len, length_word, digest);
    for (std::size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(out[i], 0xA5) << "byte " << i << " before the digest written";
        EXPECT_EQ(out[17 + kRate + i], 0xA5) << "byte " << i << " after the digest written";
    }
    return {digest, digest + kRate};
}

// Every length up to four blocks and a bit: no block, whole blocks only, and every tail
// size after zero to four whole blocks, with the message at an odd address.
TEST(Avx2I2W128Fastpath, MatchesStreamingForEveryShortLength) {
    VESK_REQUIRE_AVX2();
    const auto message = vesk_test::random_bytes(520, 1);
    vesk_test::placed_message placed(message.size());
    const uint8_t* data = placed.odd(message);
    for (std::size_t len = 0; len <= 520; ++len) {
        SCOPED_TRACE(testing::Message() << "len " << len);
        EXPECT_EQ(vesk_test::to_hex(fastpath_digest(data, len, 8 * len)),
                  vesk_test::to_hex(streamed_digest(data, len, 8 * len)));
    }
}

TEST(Avx2I2W128Fastpath, MatchesStreamingForLongMessages) {
    VESK_REQUIRE_AVX2();
    for (std::size_t len : {4096, 16384 + 77, 100000}) {
        SCOPED_TRACE(testing::Message() << "len " << len);
        const auto message = vesk_test::random_bytes(len, len);
        vesk_test::placed_message placed(message.size());
        const uint8_t* data = placed.odd(message);
        EXPECT_EQ(vesk_test::to_hex(fastpath_digest(data, len, 8 * len)),
                  vesk_test::to_hex(streamed_digest(data, len, 8 * len)));
    }
}

// The length word goes into lane 23 and nowhere else: any value gives the digest of the
// same bytes streamed under that value.
TEST(Avx2I2W128Fastpath, UsesTheLengthWordItIsGiven) {
    VESK_REQUIRE_AVX2();
    const auto message = vesk_test::random_bytes(300, 2);
    for (std::size_t len : {0, 5, 128, 300}) {
        for (uint64_t length_word : {uint64_t{0}, uint64_t{1}, 8 * uint64_t{len} + 1,
                                     ~uint64_t{0}, uint64_t{0x8000000000000000}}) {
            SCOPED_TRACE(testing::Message() << "len " << len << ", length word " << length_word);
            const auto got = fastpath_digest(message.data(), len, length_word);
            EXPECT_EQ(vesk_test::to_hex(got),
                      vesk_test::to_hex(streamed_digest(message.data(), len, length_word)));
            if (length_word != 8 * len) {
                EXPECT_NE(vesk_test::to_hex(got),
                          vesk_test::to_hex(streamed_digest(message.data(), len, 8 * len)));
            }
        }
    }
}

// The message ends at the last readable byte before an inaccessible page: the tail copy
// and the whole blocks read nothing beyond data + len.
TEST(Avx2I2W128Fastpath, ReadsNothingPastTheMessage) {
    VESK_REQUIRE_AVX2();
    std::vector<std::size_t> lengths;
    for (std::size_t blocks = 0; blocks <= 2; ++blocks) {
        lengths.push_back(kRate * blocks);
        for (std::size_t tail = 1; tail <= 16; ++tail) lengths.push_back(kRate * blocks + tail);
        for (std::size_t tail = 120; tail <= 127; ++tail) lengths.push_back(kRate * blocks + tail);
    }
    vesk_test::placed_message placed(3 * kRate);
    for (std::size_t len : lengths) {
        SCOPED_TRACE(testing::Message() << "len " << len);
        const auto message = vesk_test::random_bytes(len, 100 + len);
        const uint8_t* data = placed.before_guard(message);
        EXPECT_EQ(vesk_test::to_hex(fastpath_digest(data, len, 8 * len)),
                  vesk_test::to_hex(streamed_digest(data, len, 8 * len)));
    }
}

// Independent of the portable code: known digests, the empty message with a null pointer
// among them.
TEST(Avx2I2W128Fastpath, GivesKnownDigests) {
    VESK_REQUIRE_AVX2();
    const std::vector<uint8_t> zeros(kRate, 0);
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    struct known {
        const uint8_t* data;
        std::size_t len;
        const char* digest;
    };
    const known cases[] = {
        {nullptr, 0,
         "6dd496a29e4e85ef55d7cf102019394f470e04b15e2a7aec779f76162ee0b866"
         "110265d3cf89010c68058da8bae69660a20357ccff935a3836cadd585df5d438"
         "887be67db3aba8892b35103e295fee72d7317d70d60d916365b77f76bf286f0d"
         "d3a67d5037089bd88d4ada4c689c573312f460633d7eb6f3abe50e0222a95c47"},
        {abc, 3,
         "60329a28721dd648da9433c0e50a5005b76b6f455c6e69b305b5698bd71acaab"
         "0e77d2c0dd2359370faa6a11e8b5a519e5b261294c34a8f887b7c9e72a63aab1"
         "ba122c7d0f2ec3c23398cb8e6e342d07c3cd0e41b86bd55df47b153b4f3e6725"
         "36d3f3b603260b81bfcabf42d0965d2e14e647e1e3003fb69ddd0e5a66ea6594"},
        {zeros.data(), kRate,
         "c867e1005b66f4668802cd84184faa6e19a419ec26503ce1f765120e451b3b37"
         "732b3836fe5f97f4c04337c81591d18e859759cc8b38c6189a7e496d25514836"
         "f08b7c550d1a06ebed83f773c833689df695d5bf991d92fb4497634fec935f29"
         "08ce69335a4b680d1ac42e6e54083cd4456e22b948d362347dc80c73113bf02e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len);
        EXPECT_EQ(vesk_test::to_hex(fastpath_digest(c.data, c.len, 8 * c.len)), c.digest);
    }
}

}  // namespace
