// The scalar round and permutation of both widths against the plain model, and the
// properties of a single round that pin down complements, rotations and constants.
#include <gtest/gtest.h>

#include <emmintrin.h>

#include <array>
#include <random>
#include <utility>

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

// A W128 state as the round expects it: 48 words on a 16-byte boundary.
struct alignas(16) state128 {
    uint64_t w[48];
};

TEST(Round, InversionParityMatchesTheTermTable) {
    constexpr auto inverted = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool, 24>{vesk::lane_is_inverted(I)...};
    }(std::make_index_sequence<24>{});
    for (int i = 0; i < 24; ++i) EXPECT_EQ(inverted[i], kInverted[i]) << i;
}

// On a constant state every term is all zeros or all ones, so each lane ends as its
// inversion pattern (rotation does not change it) and lane 23 carries the constant. All
// lanes equal is also the input on which two lanes' registers could be confused.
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
        state128 s;
        for (auto& w : s.w) w = fill;
        vesk::vesk_round(s.w, lo, hi);
        for (int i = 0; i < 23; ++i)
            EXPECT_EQ(lane128(s.w, i), kInverted[i] != (fill != 0) ? ~u128(0) : u128(0)) << i;
        EXPECT_TRUE(lane128(s.w, 23) == (fill ? c : ~c));
    }
}

// The register rotation of one W128 lane by S, on the integer value of the lane.
template <int S>
u128 rotate_in_register(u128 v) {
    const vesk::lane128 x{_mm_set_epi64x(static_cast<long long>(v >> 64),
                                         static_cast<long long>(v))};
    alignas(16) uint64_t out[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), vesk::rotl<S>(x).v);
    return (u128(out[1]) << 64) | out[0];
}

// Every W128 rotation moves single bits where the 128-bit rotation puts them, across the
// exchange of halves too (lane 23 takes bit 0 to bit 127), and a lane with bits in both
// halves comes out whole.
TEST(Round, W128RotationsOfSingleBits) {
    const u128 mixed = (u128(0x8000000000000001ull) << 64) | 0x0123456789abcdefull;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto check = [&](auto rotate, int lane, int s) {
            for (int b = 0; b < 128; ++b) {
                const u128 one = u128(1) << b;
                ASSERT_EQ(rotate(one), vesk_test::model::rotl(one, s))
                    << "lane " << lane << " amount " << s << " bit " << b;
            }
            EXPECT_EQ(rotate(mixed), vesk_test::model::rotl(mixed, s)) << "lane " << lane;
        };
        (check(rotate_in_register<vesk::SIGMA[I]>, int(I), vesk::SIGMA[I]), ...);
    }(std::make_index_sequence<24>{});
    EXPECT_EQ(rotate_in_register<127>(1), u128(1) << 127);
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

        state128 s128;
        u128 m128[24];
        for (auto& w : s128.w) w = rng();
        for (int i = 0; i < 24; ++i) m128[i] = lane128(s128.w, i);
        const uint64_t lo = rng(), hi = rng();
        vesk::vesk_round(s128.w, lo, hi);
        vesk_test::model::round(m128, (u128(hi) << 64) | lo);
        for (int i = 0; i < 24; ++i)
            ASSERT_TRUE(lane128(s128.w, i) == m128[i]) << "trial " << trial << " lane " << i;
    }
}

TEST(Permute, MatchesModelAndUsesEveryConstantInOrder) {
    std::mt19937_64 rng(2);
    uint64_t s64[24], m64[24];
    for (int i = 0; i < 24; ++i) s64[i] = m64[i] = rng();
    vesk::vesk_permute<vesk::W64>(s64);
    vesk_test::model::permute(m64);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(s64[i], m64[i]) << i;

    state128 s128;
    u128 m128[24];
    for (auto& w : s128.w) w = rng();
    for (int i = 0; i < 24; ++i) m128[i] = lane128(s128.w, i);
    vesk::vesk_permute<vesk::W128>(s128.w);
    vesk_test::model::permute(m128);
    for (int i = 0; i < 24; ++i) EXPECT_TRUE(lane128(s128.w, i) == m128[i]) << i;
}

// The low half of a W128 constant enters the low half of lane 23: on the zero state the
// lane ends as the complement of the constant, half by half, as the model has it.
TEST(Permute, W128ConstantHalvesEnterTheirOwnHalves) {
    state128 a{};
    u128 m[24] = {};
    vesk::vesk_round(a.w, 1, 2);
    vesk_test::model::round(m, (u128(2) << 64) | 1);
    EXPECT_EQ(a.w[46], static_cast<uint64_t>(m[23]));
    EXPECT_EQ(a.w[47], static_cast<uint64_t>(m[23] >> 64));
    EXPECT_EQ(a.w[46], ~1ull);
    EXPECT_EQ(a.w[47], ~2ull);
}

}  // namespace
