// The round-constant tables against the fractional part of e, computed here from the
// series e = sum 1/k! in fixed point with integer arithmetic only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vesk_tables.hpp"

namespace {

// The first n 64-bit words of the fraction of e, most significant first.
std::vector<uint64_t> e_fraction_words(std::size_t n) {
    // Fixed point with 32-bit limbs, limb 0 the integer part, plus guard limbs.
    const std::size_t limbs = 2 * n + 3;
    std::vector<uint32_t> sum(limbs, 0), term(limbs, 0);
    term[0] = 1;  // 1/0!
    auto add = [&] {
        uint64_t carry = 0;
        for (std::size_t i = limbs; i-- > 0;) {
            const uint64_t s = uint64_t(sum[i]) + term[i] + carry;
            sum[i] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
    };
    auto divide = [&](uint32_t k) {  // term /= k; returns whether anything is left
        uint64_t rem = 0;
        bool nonzero = false;
        for (std::size_t i = 0; i < limbs; ++i) {
            const uint64_t cur = (rem << 32) | term[i];
            term[i] = static_cast<uint32_t>(cur / k);
            rem = cur % k;
            nonzero |= term[i] != 0;
        }
        return nonzero;
    };
    add();
    for (uint32_t k = 1; divide(k); ++k) add();
    EXPECT_EQ(sum[0], 2u);
    std::vector<uint64_t> words(n);
    for (std::size_t j = 0; j < n; ++j)
        words[j] = (uint64_t(sum[1 + 2 * j]) << 32) | sum[2 + 2 * j];
    return words;
}

TEST(RoundConstants, AreTheWordsOfTheFractionOfE) {
    const auto words = e_fraction_words(80);
    for (std::size_t j = 0; j < 80; ++j) EXPECT_EQ(vesk::E_FRACTION_WORDS[j], words[j]) << j;
    for (int r = 0; r < 24; ++r) EXPECT_EQ(vesk::RC_W64[r], words[r]) << r;
    // W128: the earlier word of each pair is the high half.
    for (int r = 0; r < 40; ++r) {
        EXPECT_EQ(vesk::RC_W128[r].hi, words[2 * r]) << r;
        EXPECT_EQ(vesk::RC_W128[r].lo, words[2 * r + 1]) << r;
    }
}

TEST(RoundConstants, KnownEntries) {
    EXPECT_EQ(vesk::RC_W64[0], 0xb7e151628aed2a6aull);
    EXPECT_EQ(vesk::RC_W64[5], 0xf4bf8d8d8c31d763ull);
    EXPECT_EQ(vesk::RC_W64[22], 0x00d01334a0d0bd86ull);  // leading zero digits kept
    EXPECT_EQ(vesk::RC_W64[23], 0x45cbfa73a6160ffeull);
    EXPECT_EQ(vesk::RC_W128[0].lo, 0xbf7158809cf4f3c7ull);
    EXPECT_EQ(vesk::RC_W128[0].hi, 0xb7e151628aed2a6aull);
    EXPECT_EQ(vesk::RC_W128[39].lo, 0xbaab008ca8a06fdaull);
    EXPECT_EQ(vesk::RC_W128[39].hi, 0x53199479df2be64bull);
}

TEST(TermAssignment, EachColumnUsesEachTermOnce) {
    for (int c = 0; c < 4; ++c) {
        unsigned seen = 0;
        for (int k = 0; k < 6; ++k) seen |= 1u << vesk::TERM_ASSIGNMENT[k][c];
        EXPECT_EQ(seen, 0x3fu) << "column " << c;
    }
}

}  // namespace
