/* Streaming interface and whole-byte one-shot of the portable and multi-path libraries
 * (vesk_w64_portable, vesk_w128_portable, vesk_w64, vesk_w128).
 *
 * The width is the linked library's (vesk_types.h); a program that links none defines
 * VESK_WIDTH as 64 or 128 before including this header. None of these functions checks
 * its arguments; data may be null only when len is 0.
 *
 *   vesk_hash_init(ctx, length_word)  start a message; length_word is mixed into the
 *                                     initial state (the one-shots pass 8 * len)
 *   vesk_hash_absorb(ctx, data, len)  append len bytes
 *   vesk_hash_final(ctx, digest)      write VESK_DIGEST_BYTES bytes; the context stays
 *                                     usable and a further final permutes again
 *   vesk_hash(data, len, digest)      the whole message at once */
#ifndef VESK_STREAM_H
#define VESK_STREAM_H

#include "vesk_types.h"

#if !defined(VESK_WIDTH)
#error "link a vesk library target or pkg-config file, or define VESK_WIDTH as 64 or 128 before including vesk_stream.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

VESK_API void vesk_hash_init(vesk_hash_ctx *ctx, uint64_t length_word);
VESK_API void vesk_hash_absorb(vesk_hash_ctx *ctx, const void *data, uint64_t len);
VESK_API void vesk_hash_final(vesk_hash_ctx *ctx, uint8_t *digest);
VESK_API void vesk_hash(const void *data, uint64_t len, uint8_t *digest);

#ifdef __cplusplus
}
#endif

#endif
