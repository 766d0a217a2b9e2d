/* The accelerated whole-byte one-shot of the multi-path libraries (vesk_w64, vesk_w128).
 *
 * vesk_hash_i2 returns the digest of vesk_hash for the same bytes. On its first call it
 * asks the processor whether AVX-512 F, VL, BW and DQ are usable and from then on runs
 * the AVX-512 kernels where they are and the AVX2 kernels elsewhere; the multi-path
 * libraries need AVX2. data may be null when len is 0; digest receives
 * VESK_DIGEST_BYTES bytes at any alignment. Nothing is checked.
 *
 * Needs no VESK_WIDTH: both widths share the signature. */
#ifndef VESK_I2_H
#define VESK_I2_H

#include "vesk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

VESK_API void vesk_hash_i2(const void *data, uint64_t len, uint8_t *digest);

#ifdef __cplusplus
}
#endif

#endif
