/* Streaming interface and whole-byte one-shot of the AVX2 libraries (vesk_w64_avx2,
 * vesk_w128_avx2). Same behaviour and context as vesk_stream.h under names without the
 * vesk_ prefix; these libraries require a processor with AVX2 and do not check for it.
 *
 * The width is the linked library's (vesk_types.h); a program that links none defines
 * VESK_WIDTH as 64 or 128 before including this header. The function pointer types of
 * vesk_types.h fit these functions too. */
#ifndef VESK_AVX2_H
#define VESK_AVX2_H

#include "vesk_types.h"

#if !defined(VESK_WIDTH)
#error "link a vesk library target or pkg-config file, or define VESK_WIDTH as 64 or 128 before including vesk_avx2.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

VESK_API void hash_init(vesk_hash_ctx *ctx, uint64_t length_word);
VESK_API void hash_absorb(vesk_hash_ctx *ctx, const void *data, uint64_t len);
VESK_API void hash_final(vesk_hash_ctx *ctx, uint8_t *digest);
VESK_API void hash(const void *data, uint64_t len, uint8_t *digest);

#ifdef __cplusplus
}
#endif

#endif
