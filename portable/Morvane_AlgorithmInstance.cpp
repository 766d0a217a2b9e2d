// Morvane of the portable libraries, compiled once per width (VESK_WIDTH): whole bytes
// through the portable one-shot, a partial last byte through the portable absorb and
// final on a context of its own.
#include "vesk_morvane.h"
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN

using W = width_of<VESK_WIDTH>::type;

static void portable_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    hash_oneshot<W, portable_ops<W>>(data, len, digest);
}

VESK_NAMESPACE_END

extern "C" int Morvane(int digest_bits, const void* data, uint64_t data_bits, uint8_t* digest) {
    using vesk::W;
    return vesk::morvane<W, vesk::portable_ops<W>, vesk::portable_oneshot>(digest_bits, data,
                                                                          data_bits, digest);
}
