// avx512_hash_i2_fastpath against the scalar streaming interface.
//
// The reference for a message and a length word is hash_init with that length word,
// hash_absorb of the bytes and hash_final. Lengths 0 to 520 run every length class and
// every tail size t = 1..127 in each class that has a tail (1..127, 129..255, 257..383
// and 385..511), so each of the three tail branches (t < 64, t = 64, t > 64) in each.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "i2_w128.hpp"
#include "kernel_harness.hpp"
#include "vesk_stream.hpp"

namespace {

using vesk::W128;
using ctx_t = vesk_w128_hash_ctx;
constexpr std::size_t kDigest = 128;
constexpr std::size_t kSweep = 520;

std::vector<uint8_t> streamed(const uint8_t* data, uint64_t len, uint64_t length_word) {
    ctx_t c;
    vesk::hash_init<W128>(&c, length_word);
    vesk::hash_absorb<W128>(&c, data, len);
    std::vector<uint8_t> d(kDigest);
    vesk::hash_final<W128>(&c, d.data());
    return d;
}

std::vector<uint8_t> streamed(const std::vector<uint8_t>& msg, uint64_t length_word) {
    return streamed(msg.data(), msg.size(), length_word);
}

std::vector<uint8_t> fastpath(const uint8_t* data, uint64_t len, uint64_t length_word) {
    std::vector<uint8_t> d(kDigest);
    vesk::avx512::w128::avx512_hash_i2_fastpath(data, len, length_word, d.data());
    return d;
}

std::vector<uint8_t> message(std::size_t len) { return vesk_test::random_bytes(len, 1000 + len); }

// Memory that begins right after an inaccessible page: a read one byte before the
// region faults.
class front_guarded_buffer {
public:
    explicit front_guarded_buffer(std::size_t capacity) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size_ = page_ + (capacity + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    front_guarded_buffer(const front_guarded_buffer&) = delete;
    front_guarded_buffer& operator=(const front_guarded_buffer&) = delete;
    ~front_guarded_buffer() { munmap(base_, size_); }

    const uint8_t* head_copy(const std::vector<uint8_t>& msg) {
        if (!msg.empty()) std::memcpy(base_ + page_, msg.data(), msg.size());
        return base_ + page_;
    }

private:
    uint8_t* base_ = nullptr;
    std::size_t page_ = 0;
    std::size_t size_ = 0;
};

// Message at an odd address, digest at an odd address inside a buffer of canary bytes:
// the digest equals the streamed one and no byte around it is written.
TEST(Avx512W128Fastpath, MatchesStreamingForEveryLengthUpTo520) {
    VESK_REQUIRE_AVX512();
    vesk_test::placed_message place(kSweep);
    for (std::size_t len = 0; len <= kSweep; ++len) {
        SCOPED_TRACE(testing::Message() << "len " << len);
        const auto msg = message(len);
        std::vector<uint8_t> out(65 + kDigest + 64, 0xa5);
        uint8_t* digest = out.data() + 65;
        vesk::avx512::w128::avx512_hash_i2_fastpath(place.odd(msg), len, 8 * len, digest);
        EXPECT_EQ(vesk_test::to_hex(digest, kDigest), vesk_test::to_hex(streamed(msg, 8 * len)));
        const auto canary = [](uint8_t b) { return b == 0xa5; };
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 65, canary) &&
                    std::all_of(out.begin() + 65 + kDigest, out.end(), canary))
            << "a byte next to the digest was written";
    }
}

// Past 256 blocks, with no tail and with a tail in each branch.
TEST(Avx512W128Fastpath, MatchesStreamingForLongMessages) {
    VESK_REQUIRE_AVX512();
    for (std::size_t len : {257 * 128, 257 * 128 + 1, 257 * 128 + 64, 300 * 128 + 127}) {
        SCOPED_TRACE(testing::Message() << "len " << len);
        const auto msg = message(len);
        EXPECT_EQ(vesk_test::to_hex(fastpath(msg.data(), len, 8 * len)),
                  vesk_test::to_hex(streamed(msg, 8 * len)));
    }
}

// The length word goes into lane 23 and nowhere else; len alone decides blocks and tail.
TEST(Avx512W128Fastpath, TakesAnyLengthWord) {
    VESK_REQUIRE_AVX512();
    struct {
        std::size_t len;
        uint64_t length_word;
    } const cases[] = {
        {0, 1},   {0, ~uint64_t{0}},       {1, 0},   {63, 8 * 63 + 1}, {64, uint64_t{1} << 63},
        {65, 7},  {127, 0x0123456789abcdef}, {128, 0}, {129, 8},         {192, ~uint64_t{0}},
        {255, 8}, {256, 8 * 255},          {300, 0xfedcba9876543210},  {383, 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len << " length word " << c.length_word);
        const auto msg = message(c.len);
        EXPECT_EQ(vesk_test::to_hex(fastpath(msg.data(), c.len, c.length_word)),
                  vesk_test::to_hex(streamed(msg, c.length_word)));
    }
}

// Independent of the scalar code: known digests (length word 8 * len).
TEST(Avx512W128Fastpath, GivesKnownDigests) {
    VESK_REQUIRE_AVX512();
    const std::vector<uint8_t> zeros(128, 0);
    EXPECT_EQ(vesk_test::to_hex(fastpath(nullptr, 0, 0)),
              "6dd496a29e4e85ef55d7cf102019394f470e04b15e2a7aec779f76162ee0b866"
              "110265d3cf89010c68058da8bae69660a20357ccff935a3836cadd585df5d438"
              "887be67db3aba8892b35103e295fee72d7317d70d60d916365b77f76bf286f0d"
              "d3a67d5037089bd88d4ada4c689c573312f460633d7eb6f3abe50e0222a95c47");
    EXPECT_EQ(vesk_test::to_hex(fastpath(reinterpret_cast<const uint8_t*>("abc"), 3, 24)),
              "60329a28721dd648da9433c0e50a5005b76b6f455c6e69b305b5698bd71acaab"
              "0e77d2c0dd2359370faa6a11e8b5a519e5b261294c34a8f887b7c9e72a63aab1"
              "ba122c7d0f2ec3c23398cb8e6e342d07c3cd0e41b86bd55df47b153b4f3e6725"
              "36d3f3b603260b81bfcabf42d0965d2e14e647e1e3003fb69ddd0e5a66ea6594");
    EXPECT_EQ(vesk_test::to_hex(fastpath(zeros.data(), zeros.size(), 8 * 128)),
              "c867e1005b66f4668802cd84184faa6e19a419ec26503ce1f765120e451b3b37"
              "732b3836fe5f97f4c04337c81591d18e859759cc8b38c6189a7e496d25514836"
              "f08b7c550d1a06ebed83f773c833689df695d5bf991d92fb4497634fec935f29"
              "08ce69335a4b680d1ac42e6e54083cd4456e22b948d362347dc80c73113bf02e");
}

// The message ends at the last readable byte, or starts at the first one, for every
// length: a read outside data[0..len-1] faults. With len 0 the pointer itself is
// unreadable memory.
TEST(Avx512W128Fastpath, ReadsNothingOutsideTheMessage) {
    VESK_REQUIRE_AVX512();
    vesk_test::placed_message after(kSweep);
    front_guarded_buffer before(kSweep);
    for (std::size_t len = 0; len <= kSweep; ++len) {
        SCOPED_TRACE(testing::Message() << "len " << len);
        const auto msg = message(len);
        const auto want = vesk_test::to_hex(streamed(msg, 8 * len));
        EXPECT_EQ(vesk_test::to_hex(fastpath(after.before_guard(msg), len, 8 * len)), want)
            << "guard page after the message";
        EXPECT_EQ(vesk_test::to_hex(fastpath(before.head_copy(msg), len, 8 * len)), want)
            << "guard page before the message";
    }
}

// Every message byte is read before the digest is written, so a digest that overlaps
// the message, from before its start, at its start or inside it, is still the digest of
// the message as it was.
TEST(Avx512W128Fastpath, DigestMayOverlapTheMessage) {
    VESK_REQUIRE_AVX512();
    for (std::size_t len : {1, 63, 64, 65, 127, 128, 129, 200, 255, 256, 257, 300, 520}) {
        const auto msg = message(len);
        const auto want = vesk_test::to_hex(streamed(msg, 8 * len));
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(len);
        for (std::ptrdiff_t at : {std::ptrdiff_t{-64}, std::ptrdiff_t{0}, std::ptrdiff_t{1}, n / 2, n - 1}) {
            SCOPED_TRACE(testing::Message() << "len " << len << " digest at data + " << at);
            std::vector<uint8_t> buf(128 + kSweep + 256);
            uint8_t* data = buf.data() + 129;
            std::memcpy(data, msg.data(), len);
            vesk::avx512::w128::avx512_hash_i2_fastpath(data, len, 8 * len, data + at);
            EXPECT_EQ(vesk_test::to_hex(data + at, kDigest), want);
        }
    }
}

}  // namespace
