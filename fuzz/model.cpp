/*
 * Computes the expected values of a fuzz input from the reference model. model_stream starts from
 * a zeroed state with the length word in lane 23 and records the state's memory image after each
 * whole block. It then pads any tail with 0xFF, permutes, and takes the rate as the digest.
 * model_morvane copies the model's bit-length digest.
 */
#include "model.hpp"

#include <cstring>
#include <vector>

#include "reference_model.hpp"

namespace vesk_fuzz {

namespace model = vesk_test::model;
using lane = model::lane<VESK_WIDTH>;

namespace {

// Lanes little-endian, lane 0 first: byte j of the image is byte j % sizeof(lane) of
// lane j / sizeof(lane).
void store_image(const lane (&x)[24], uint8_t* out) {
    for (std::size_t j = 0; j < STATE_BYTES; ++j)
        out[j] = static_cast<uint8_t>(x[j / sizeof(lane)] >> (8 * (j % sizeof(lane))));
}

}  // namespace

void model_stream(const uint8_t* msg, std::size_t len, uint64_t length_word, stream_model* out) {
    lane x[24] = {};
    x[23] = length_word;
    store_image(x, out->block_state[0]);
    const std::size_t blocks = len / RATE;
    for (std::size_t b = 0; b < blocks; ++b) {
        model::block_step(x, msg + b * RATE);
        store_image(x, out->block_state[b + 1]);
    }
    // A tail becomes one last block filled out with 0xFF; with RATE 64 and len 100, block_state[1]
    // holds the state after one step, and the last step takes 36 message bytes and 28 of 0xFF. A
    // length that is a multiple of RATE gets no padding block.
    if (len % RATE != 0) {
        uint8_t last[RATE];
        std::memset(last, 0xFF, RATE);
        std::memcpy(last, msg + blocks * RATE, len % RATE);
        model::block_step(x, last);
    }
    model::permute(x);
    store_image(x, out->final_state);
    // The digest is the first RATE bytes of the final image, which are the rate lanes in
    // little-endian order.
    std::memcpy(out->digest, out->final_state, RATE);
}

void model_morvane(const uint8_t* data, uint64_t data_bits, uint8_t* digest) {
    const std::vector<uint8_t> d = model::digest_bits<lane>(data, data_bits);
    std::memcpy(digest, d.data(), RATE);
}

}  // namespace vesk_fuzz
