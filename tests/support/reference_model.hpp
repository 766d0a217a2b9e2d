// A deliberately plain second model of the hash, for checking the libraries. It follows
// the definition directly: lanes as native integers (unsigned __int128 for W128), every
// complemented term inverted where it is formed, message bytes XORed into lanes by shifts
// and the digest read out the same way, one byte at a time. It shares only the constant
// tables with the library code, and is slow on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vesk_tables.hpp"

namespace vesk_test::model {

__extension__ typedef unsigned __int128 u128;

template <class L>
struct width_of_lane;
template <>
struct width_of_lane<uint64_t> {
    static constexpr int rounds = 24;
    static constexpr std::size_t rate = 64;
    static int sigma(int i) { return vesk::SIGMA_W64[i]; }
    static uint64_t rc(int r) { return vesk::RC_W64[r]; }
};
template <>
struct width_of_lane<u128> {
    static constexpr int rounds = 40;
    static constexpr std::size_t rate = 128;
    static int sigma(int i) { return vesk::SIGMA[i]; }
    static u128 rc(int r) { return (u128(vesk::RC_W128[r].hi) << 64) | vesk::RC_W128[r].lo; }
};

template <class L>
L rotl(L x, int s) {
    constexpr int bits = 8 * sizeof(L);
    return (x << s) | (x >> (bits - s));
}

template <class L>
void round(L (&x)[24], L rc) {
    L t[4][6];
    for (int c = 0; c < 4; ++c)
        for (int p = 0; p < 6; ++p) {
            auto at = [&](int q) { return x[c + 4 * (q % 6)]; };
            L v = at(p) ^ at(p + 2) ^ (at(p + 1) & at(p + 3));
            t[c][p] = (p == 2 || p == 5) ? v : ~v;
        }
    L y[24];
    for (int i = 0; i < 24; ++i) {
        const int k = i / 4, c = i % 4;
        L v = 0;
        for (int other = 0; other < 4; ++other)
            if (other != c) v ^= t[other][vesk::TERM_ASSIGNMENT[k][other]];
        y[i] = rotl(v, width_of_lane<L>::sigma(i));
    }
    y[23] ^= rc;
    for (int i = 0; i < 24; ++i) x[i] = y[i];
}

template <class L>
void permute(L (&x)[24]) {
    for (int r = 0; r < width_of_lane<L>::rounds; ++r) round(x, width_of_lane<L>::rc(r));
}

// Message byte j of a block lands in byte j % sizeof(L) of lane j / sizeof(L).
template <class L>
void xor_byte(L (&x)[24], std::size_t j, uint8_t b) {
    x[j / sizeof(L)] ^= L(b) << (8 * (j % sizeof(L)));
}

template <class L>
void block_step(L (&x)[24], const uint8_t* block) {
    L saved[24];
    for (int i = 0; i < 24; ++i) saved[i] = x[i];
    permute(x);
    for (int i = 8; i < 24; ++i) x[i] ^= saved[i];
    for (std::size_t j = 0; j < width_of_lane<L>::rate; ++j) xor_byte(x, j, block[j]);
}

// The digest of the bytes msg under the given length word.
template <class L>
std::vector<uint8_t> digest_bytes(const std::vector<uint8_t>& msg, uint64_t length_word) {
    constexpr std::size_t R = width_of_lane<L>::rate;
    L x[24] = {};
    x[23] = length_word;
    std::size_t pos = 0;
    for (; pos + R <= msg.size(); pos += R) block_step(x, msg.data() + pos);
    if (pos < msg.size()) {
        std::vector<uint8_t> last(R, 0xFF);
        for (std::size_t j = pos; j < msg.size(); ++j) last[j - pos] = msg[j];
        block_step(x, last.data());
    }
    permute(x);
    std::vector<uint8_t> out(R);
    for (std::size_t j = 0; j < R; ++j)
        out[j] = static_cast<uint8_t>(x[j / sizeof(L)] >> (8 * (j % sizeof(L))));
    return out;
}

// The digest of a message of data_bits bits: whole bytes as they are; the top n bits of
// a last, incomplete byte become one more byte with those bits reversed and ones above.
template <class L>
std::vector<uint8_t> digest_bits(const uint8_t* data, uint64_t data_bits) {
    std::vector<uint8_t> msg(data, data + data_bits / 8);
    const unsigned n = data_bits % 8;
    if (n != 0) {
        const uint8_t b = data[data_bits / 8];
        uint8_t extra = 0xFF;
        for (unsigned j = 0; j < n; ++j) {
            const unsigned bit = (b >> (7 - j)) & 1;
            extra = static_cast<uint8_t>((extra & ~(1u << j)) | (bit << j));
        }
        msg.push_back(extra);
    }
    return digest_bytes<L>(msg, data_bits);
}

template <int Width>
using lane = std::conditional_t<Width == 64, uint64_t, u128>;

}  // namespace vesk_test::model
