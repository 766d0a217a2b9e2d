// Exported interface of the portable libraries. Compiled once per width, with VESK_WIDTH
// set to 64 or 128 by the build.
#define VESK_BUILDING_LIBRARY 1

#include "vesk_morvane.h"
#include "vesk_stream.h"
#include "vesk_stream.hpp"

namespace {
using W = vesk::width_of<VESK_WIDTH>::type;
using Ops = vesk::portable_ops<W>;

void oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    vesk::hash_oneshot<W, Ops>(data, len, digest);
}
}  // namespace

extern "C" {

void vesk_hash_init(vesk_hash_ctx* ctx, uint64_t length_word) {
    vesk::hash_init<W>(ctx, length_word);
}

void vesk_hash_absorb(vesk_hash_ctx* ctx, const void* data, uint64_t len) {
    vesk::hash_absorb<W>(ctx, static_cast<const uint8_t*>(data), len);
}

void vesk_hash_final(vesk_hash_ctx* ctx, uint8_t* digest) { vesk::hash_final<W>(ctx, digest); }

void vesk_hash(const void* data, uint64_t len, uint8_t* digest) {
    oneshot(static_cast<const uint8_t*>(data), len, digest);
}

int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    return vesk::morvane<W, Ops, oneshot>(digest_bits, data, data_bits, digest);
}
}
