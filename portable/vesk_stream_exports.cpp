// The exported streaming interface and whole-byte one-shot of the portable code, compiled
// once per width (VESK_WIDTH) into the portable library and the multi-path library of
// that width.
#include "vesk_stream.h"
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN

using W = width_of<VESK_WIDTH>::type;

VESK_NAMESPACE_END

extern "C" {

void vesk_hash_init(vesk_hash_ctx* ctx, uint64_t length_word) {
    vesk::hash_init<vesk::W>(ctx, length_word);
}

void vesk_hash_absorb(vesk_hash_ctx* ctx, const void* data, uint64_t len) {
    vesk::hash_absorb<vesk::W>(ctx, static_cast<const uint8_t*>(data), len);
}

void vesk_hash_final(vesk_hash_ctx* ctx, uint8_t* digest) {
    vesk::hash_final<vesk::W>(ctx, digest);
}

void vesk_hash(const void* data, uint64_t len, uint8_t* digest) {
    vesk::hash_oneshot<vesk::W, vesk::portable_ops<vesk::W>>(static_cast<const uint8_t*>(data),
                                                             len, digest);
}
}
