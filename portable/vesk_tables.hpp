// Constant tables of the hash, in one place for every library and kernel. Vector kernels
// derive their own layouts from these with constexpr code instead of repeating them.
// Tables are data only and live directly in namespace vesk; the helpers that read them
// are used in constant expressions only, so no code of this header reaches an object file.
#pragma once

#include <array>
#include <cstdint>

namespace vesk {

// Successive 64-bit words of the hexadecimal expansion of the fractional part of e
// (e - 2 = 0.b7e151628aed2a6a bf7158809cf4f3c7 ...). W64 uses words 0 to 23 as its round
// constants; W128 uses words 0 to 79, two per round.
inline constexpr std::array<uint64_t, 80> E_FRACTION_WORDS = {
    0xb7e151628aed2a6a, 0xbf7158809cf4f3c7, 0x62e7160f38b4da56, 0xa784d9045190cfef,
    0x324e7738926cfbe5, 0xf4bf8d8d8c31d763, 0xda06c80abb1185eb, 0x4f7c7b5757f59584,
    0x90cfd47d7c19bb42, 0x158d9554f7b46bce, 0xd55c4d79fd5f24d6, 0x613c31c3839a2ddf,
    0x8a9a276bcfbfa1c8, 0x77c56284dab79cd4, 0xc2b3293d20e9e5ea, 0xf02ac60acc93ed87,
    0x4422a52ecb238fee, 0xe5ab6add835fd1a0, 0x753d0a8f78e537d2, 0xb95bb79d8dcaec64,
    0x2c1e9f23b829b5c2, 0x780bf38737df8bb3, 0x00d01334a0d0bd86, 0x45cbfa73a6160ffe,
    0x393c48cbbbca060f, 0x0ff8ec6d31beb5cc, 0xeed7f2f0bb088017, 0x163bc60df45a0ecb,
    0x1bcd289b06cbbfea, 0x21ad08e1847f3f73, 0x78d56ced94640d6e, 0xf0d3d37be67008e1,
    0x86d1bf275b9b241d, 0xeb64749a47dfdfb9, 0x6632c3eb061b6472, 0xbbf84c26144e49c2,
    0xd04c324ef10de513, 0xd3f5114b8b5d374d, 0x93cb8879c7d52ffd, 0x72ba0aae7277da7b,
    0xa1b4af1488d8e836, 0xaf14865e6c37ab68, 0x76fe690b57112138, 0x2af341afe94f77bc,
    0xf06c83b8ff5675f0, 0x979074ad9a787bc5, 0xb9bd4b0c5937d3ed, 0xe4c3a79396215eda,
    0xb1f57d0b5a7db461, 0xdd8f3c75540d0012, 0x1fd56e95f8c731e9, 0xc4d7221bbed0c62b,
    0xb5a87804b679a0ca, 0xa41d802a4604c311, 0xb71de3e5c6b400e0, 0x24a6668ccf2e2de8,
    0x6876e4f5c50000f0, 0xa93b3aa7e6342b30, 0x2a0a47373b25f73e, 0x3b26d569fe2291ad,
    0x36d6a147d1060b87, 0x1a2801f978376408, 0x2ff592d9140db1e9, 0x399df4b0e14ca8e8,
    0x8ee9110b2bd4fa98, 0xeed150ca6dd89322, 0x45ef7592c703f532, 0xce3a30cd31c070eb,
    0x36b4195ff33fb1c6, 0x6c7d70f93918107c, 0xe2051fed33f6d1de, 0x9491c7dea6a5a442,
    0xe154c8bb6d8d0362, 0x803bc248d414478c, 0x2afb07ffe78e89b9, 0xfeca7e3060c08f0d,
    0x61f8e36801df66d1, 0xd8f9392e52caef06, 0x53199479df2be64b, 0xbaab008ca8a06fda,
};

// A W128 round constant as it is stored: low half first.
struct rc128 {
    uint64_t lo;
    uint64_t hi;
};

// Round constants. W64 round r takes word r. W128 round r takes the 128-bit value
// word 2r * 2^64 + word 2r+1, so its high half is the earlier word.
inline constexpr std::array<uint64_t, 24> RC_W64 = [] {
    std::array<uint64_t, 24> t{};
    for (int r = 0; r < 24; ++r) t[r] = E_FRACTION_WORDS[r];
    return t;
}();

inline constexpr std::array<rc128, 40> RC_W128 = [] {
    std::array<rc128, 40> t{};
    for (int r = 0; r < 40; ++r) t[r] = {E_FRACTION_WORDS[2 * r + 1], E_FRACTION_WORDS[2 * r]};
    return t;
}();

// Left-rotation amount of each lane after the column mix.
inline constexpr std::array<int, 24> SIGMA_W64 = {2,  25, 20, 51, 15, 40, 37, 6,
                                                  36, 63, 62, 33, 1,  30, 31, 4,
                                                  38, 5,  8,  47, 19, 52, 57, 34};
// W128 amounts, as 32-bit integers.
inline constexpr std::array<int32_t, 24> SIGMA = {1,  16,  55, 118, 10, 29,  72, 11,
                                                  35, 58,  105, 48, 76, 103, 26, 101,
                                                  5,  36,  91, 42,  78, 113, 44, 127};

// TERM_ASSIGNMENT[k][c]: which position's term column c hands to output row k. Each
// column gives each of its six terms to exactly one row.
inline constexpr int TERM_ASSIGNMENT[6][4] = {
    {1, 2, 4, 5}, {2, 0, 5, 3}, {3, 4, 1, 0}, {5, 1, 2, 4}, {0, 5, 3, 2}, {4, 3, 0, 1},
};

// Terms of positions 0, 1, 3 and 4 are complemented. A lane is inverted after the mix
// when an odd number of its three terms are.
constexpr bool term_is_complemented(int p) { return p == 0 || p == 1 || p == 3 || p == 4; }

constexpr bool lane_is_inverted(int lane) {
    const int k = lane / 4, c = lane % 4;
    int odd = 0;
    for (int other = 0; other < 4; ++other)
        if (other != c) odd ^= term_is_complemented(TERM_ASSIGNMENT[k][other]) ? 1 : 0;
    return odd != 0;
}

}  // namespace vesk
