// The scalar round and permutation of both widths against the plain model, and the
// properties of a single round that pin down complements, rotations and constants.
#include <gtest/gtest.h>

#include <random>

#include "reference_model.hpp"
#include "vesk_permutation.hpp"

namespace {

using vesk_test::model::u128;

// Lanes whose three terms include an odd number of complemented ones.
constexpr bool kInverted[24] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1,
                                0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1};

u128 lane128(const uint64_t* state, int i) {
    return (u128(state[2 * i + 1]) << 64) | state[2 * i];
}

TEST(Round, InversionParityMatchesTheTermTable) {
    for (int i = 0; i < 24; ++i) EXPECT_EQ(vesk::lane_is_inverted(i), kInverted[i]) << i;
}

// On a constant state every term is all zeros or all ones, so each lane ends as its
// inversion pattern (rotation does not change it) and lane 23 carries the constant.
TEST(Round, ConstantStatesW64) {
    const uint64_t c = 0x0123456789abcdefull;
    for (uint64_t fill : {uint64_t{0}, ~uint64_t{0}}) {
        uint64_t s[24];
        for (auto& l : s) l = fill;
        vesk::vesk_round(s, c);
        for (int i = 0; i < 23; ++i) EXPECT_EQ(s[i], kInverted[i] != (fill != 0) ? ~0ull : 0ull) << i;
        EXPECT_EQ(s[23], fill ? c : ~c);
    }
}

TEST(Round, ConstantStatesW128) {
    const uint64_t lo = 0x0123456789abcdefull, hi = 0xfedcba9876543210ull;
    const u128 c = (u128(hi) << 64) | lo;
    for (uint64_t fill : {uint64_t{0}, ~uint64_t{0}}) {
        for (auto form : {vesk::rotation_form::folded, vesk::rotation_form::table}) {
            uint64_t s[48];
            for (auto& w : s) w = fill;
            if (form == vesk::rotation_form::folded)
                vesk::vesk_round<vesk::rotation_form::folded>(s, lo, hi);
            else
                vesk::vesk_round<vesk::rotation_form::table>(s, lo, hi);
            for (int i = 0; i < 23; ++i)
                EXPECT_EQ(lane128(s, i), kInverted[i] != (fill != 0) ? ~u128(0) : u128(0)) << i;
            EXPECT_TRUE(lane128(s, 23) == (fill ? c : ~c));
        }
    }
}

// Every W128 rotation moves single bits where the 128-bit rotation puts them, across the
// exchange of halves too (lane 23 takes bit 0 to bit 127).
TEST(Round, W128RotationsOfSingleBits) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto check = [](auto folded, int s) {
            for (int b = 0; b < 128; ++b) {
                const u128 one = u128(1) << b;
                const vesk::u128 x{static_cast<uint64_t>(one), static_cast<uint64_t>(one >> 64)};
                const u128 want = vesk_test::model::rotl(one, s);
                const vesk::u128 got_folded = folded(x);
                const vesk::u128 got_table = vesk::rotl_by(x, s);
                ASSERT_EQ((u128(got_folded.hi) << 64) | got_folded.lo, want) << s << " bit " << b;
                ASSERT_EQ((u128(got_table.hi) << 64) | got_table.lo, want) << s << " bit " << b;
            }
        };
        (check([](vesk::u128 x) { return vesk::rotl<vesk::SIGMA[I]>(x); }, vesk::SIGMA[I]), ...);
    }(std::make_index_sequence<24>{});
    const vesk::u128 bit0{1, 0};
    EXPECT_EQ(vesk::rotl<127>(bit0).hi, 1ull << 63);
    EXPECT_EQ(vesk::rotl<127>(bit0).lo, 0ull);
}

TEST(Round, MatchesModelOnRandomStates) {
    std::mt19937_64 rng(1);
    for (int trial = 0; trial < 50; ++trial) {
        uint64_t s64[24];
        uint64_t m64[24];
        for (int i = 0; i < 24; ++i) s64[i] = m64[i] = rng();
        const uint64_t c = rng();
        vesk::vesk_round(s64, c);
        vesk_test::model::round(m64, c);
        for (int i = 0; i < 24; ++i) ASSERT_EQ(s64[i], m64[i]) << "trial " << trial << " lane " << i;

        uint64_t s128[48], t128[48];
        u128 m128[24];
        for (int i = 0; i < 48; ++i) s128[i] = t128[i] = rng();
        for (int i = 0; i < 24; ++i) m128[i] = lane128(s128, i);
        const uint64_t lo = rng(), hi = rng();
        vesk::vesk_round<vesk::rotation_form::folded>(s128, lo, hi);
        vesk::vesk_round<vesk::rotation_form::table>(t128, lo, hi);
        vesk_test::model::round(m128, (u128(hi) << 64) | lo);
        for (int i = 0; i < 24; ++i) {
            ASSERT_TRUE(lane128(s128, i) == m128[i]) << "trial " << trial << " lane " << i;
            ASSERT_TRUE(lane128(t128, i) == m128[i]) << "trial " << trial << " lane " << i;
        }
    }
}

TEST(Permute, MatchesModelAndUsesEveryConstantInOrder) {
    std::mt19937_64 rng(2);
    uint64_t s64[24], m64[24];
    for (int i = 0; i < 24; ++i) s64[i] = m64[i] = rng();
    vesk::vesk_permute<vesk::W64>(s64);
    vesk_test::model::permute(m64);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(s64[i], m64[i]) << i;

    uint64_t s128[48], t128[48];
    u128 m128[24];
    for (int i = 0; i < 48; ++i) s128[i] = t128[i] = rng();
    for (int i = 0; i < 24; ++i) m128[i] = lane128(s128, i);
    vesk::vesk_permute<vesk::W128, vesk::rotation_form::folded>(s128);
    vesk::vesk_permute<vesk::W128, vesk::rotation_form::table>(t128);
    vesk_test::model::permute(m128);
    for (int i = 0; i < 24; ++i) {
        EXPECT_TRUE(lane128(s128, i) == m128[i]) << i;
        EXPECT_TRUE(lane128(t128, i) == m128[i]) << i;
    }
}

// Swapping the halves of a W128 constant must matter: the low half enters the low half.
TEST(Permute, W128ConstantHalvesAreNotInterchangeable) {
    uint64_t a[48] = {}, b[48] = {};
    vesk::vesk_round(a, 1, 2);
    vesk::vesk_round(b, 2, 1);
    EXPECT_EQ(a[46], ~1ull);
    EXPECT_EQ(a[47], ~2ull);
    EXPECT_NE(a[46], b[46]);
}

}  // namespace
