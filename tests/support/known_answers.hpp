// The known answers of both widths: the digests of a few fixed messages, written out in
// hexadecimal, that every library must return. They are fixed values, not computed by any
// code of this project, so a test that compares with them leans on nothing it tests. Each
// answer is given twice: as the bit-length entry takes the message (bytes and a length in
// bits), and as a one-shot over whole bytes sees it (the bytes and the length word that
// goes into lane 23 of the initial state). The two differ only for the message of one
// bit: the 1 at the top of the byte 80, which the bit-length entry hashes as the byte FF
// under length word 1. The "abc" digests come from known_answers.h, which the C tests
// read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "known_answers.h"

namespace vesk_test {

struct known_answer {
    const char* name;
    std::vector<uint8_t> bytes;  // the whole bytes a one-shot absorbs
    uint64_t length_word;
    const char* digest;                // hexadecimal, 64 or 128 bytes
    std::vector<uint8_t> message = {};  // for the bit-length entry, where not bytes
    uint64_t message_bits = 0;

    const std::vector<uint8_t>& bit_message() const { return message.empty() ? bytes : message; }
    uint64_t bit_length() const { return message.empty() ? length_word : message_bits; }
};

// The answers of the width (64 or 128), shortest message first.
inline std::vector<known_answer> known_answers(int width) {
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    if (width == 64)
        return {
            {"empty", {}, 0,
             "d55d1c89f452640ae14cdd44b1fb14c9764232de91fdbad44849e47de5f8e455"
             "79adc781ee04bb243e6b60e18e084abc80c04dede954875e566e1d0d35e3feb1"},
            {"one bit", {0xFF}, 1,
             "1ff11f90f4449db1ff8a94a1ef9ad6943af408483809e31b947355b06448cdd5"
             "fd82519ade87e64e78395ac2aa96d6d67ed47a5e904987d06608062b8dd652f3",
             {0x80}, 1},
            {"abc", abc, 24, VESK_TEST_ABC_DIGEST_W64},
            {"one zero block", std::vector<uint8_t>(64, 0), 512,
             "a33898b0bc0f8e88dd322aca847bfb2c5db783593f78c42073ffc9db11e8364f"
             "c74946979de8b889a5602e99744bd39f1f6f28bd9ef052353a27b4c346c913e9"},
        };
    if (width == 128)
        return {
            {"empty", {}, 0,
             "6dd496a29e4e85ef55d7cf102019394f470e04b15e2a7aec779f76162ee0b866"
             "110265d3cf89010c68058da8bae69660a20357ccff935a3836cadd585df5d438"
             "887be67db3aba8892b35103e295fee72d7317d70d60d916365b77f76bf286f0d"
             "d3a67d5037089bd88d4ada4c689c573312f460633d7eb6f3abe50e0222a95c47"},
            {"one bit", {0xFF}, 1,
             "0323699a81f1132b54551becd979e5d9f2474f12e56415b9eee32b2326e860b3"
             "c76c9fb61d11c00d10e0b396282464727a4fa4c153578ec93faa98bfddebcf38"
             "ccaa63735b94c7b8d444d4bda356aa127e0b6f83caf9610c68f21a8e36b530c1"
             "584bf9ffe7c070119c867f96f5756399ef10fb39ddb1da749a8a7ebff61ffaa3",
             {0x80}, 1},
            {"abc", abc, 24, VESK_TEST_ABC_DIGEST_W128},
            {"one zero block", std::vector<uint8_t>(128, 0), 1024,
             "c867e1005b66f4668802cd84184faa6e19a419ec26503ce1f765120e451b3b37"
             "732b3836fe5f97f4c04337c81591d18e859759cc8b38c6189a7e496d25514836"
             "f08b7c550d1a06ebed83f773c833689df695d5bf991d92fb4497634fec935f29"
             "08ce69335a4b680d1ac42e6e54083cd4456e22b948d362347dc80c73113bf02e"},
        };
    throw std::invalid_argument("no such width");
}

// The digest of the empty message under length word 0, which is also the rate of the
// all-zero state permuted once.
inline std::string empty_message_digest(int width) { return known_answers(width).front().digest; }

}  // namespace vesk_test
