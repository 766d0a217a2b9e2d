/* Morvane: hash a message whose length is given in bits, in one call.
 *
 * Exported by every vesk library. digest_bits must be the library's digest size (512 for
 * the W64 libraries, 1024 for the W128 ones); data holds data_bits / 8 whole bytes and,
 * when data_bits is not a multiple of 8, one more byte whose top data_bits % 8 bits end
 * the message (its other bits are ignored). digest receives 64 or 128 bytes at any
 * alignment.
 *
 * Returns VESK_OK, or without reading data or writing digest:
 *   VESK_NULL_POINTER    when digest is null (tested first),
 *   VESK_BAD_DIGEST_BITS when digest_bits is not the library's digest size,
 *   VESK_NULL_POINTER    when data is null and data_bits is not 0. */
#ifndef VESK_MORVANE_H
#define VESK_MORVANE_H

#include "vesk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

VESK_API int Morvane(int digest_bits, const void *data, uint64_t data_bits, uint8_t *digest);

typedef int (*vesk_morvane_fn)(int digest_bits, const void *data, uint64_t data_bits,
                               uint8_t *digest);

#ifdef __cplusplus
}
#endif

#endif
