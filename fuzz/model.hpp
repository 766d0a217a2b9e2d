// The expected values of one fuzz input, from the independent model of the hash
// (tests/support/reference_model.hpp) at the width of the fuzzer (VESK_WIDTH).
//
// model.cpp is built without sanitizers or coverage: the model is the yardstick, not
// code under test, and instrumented it would be slower than everything it checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk_fuzz {

constexpr std::size_t RATE = VESK_WIDTH == 64 ? 64 : 128;  // block and digest bytes
constexpr std::size_t STATE_BYTES = 3 * RATE;              // 24 lanes
constexpr std::size_t MAX_MESSAGE = 4096;
constexpr std::size_t MAX_BLOCKS = MAX_MESSAGE / RATE;

// A message streamed from an initial state with `length_word` in lane 23.
struct stream_model {
    // block_state[b]: the memory image of the state after the first b block steps, for
    // b = 0 (the initial state) to len / RATE.
    uint8_t block_state[MAX_BLOCKS + 1][STATE_BYTES];
    uint8_t final_state[STATE_BYTES];  // after the final: padding block, bare permutation
    uint8_t digest[RATE];
};

// len <= MAX_MESSAGE.
void model_stream(const uint8_t* msg, std::size_t len, uint64_t length_word, stream_model* out);

// The digest of a message of data_bits bits, as Morvane defines it.
void model_morvane(const uint8_t* data, uint64_t data_bits, uint8_t* digest);

}  // namespace vesk_fuzz
