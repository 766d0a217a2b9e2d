/* Types shared by every vesk library: the streaming context of each width, digest sizes
 * and the status values of Morvane.
 *
 * The context is owned by the caller and may live anywhere (usually on the stack). The
 * W128 record must sit on a 16-byte boundary; the declared alignment takes care of that
 * for ordinary variables. Every library of one width uses the same record, so a context
 * may be handed from one library of a width to another between calls.
 *
 * The headers that declare functions taking a context (vesk_stream.h, vesk_avx2.h) need
 * to know which width the caller is talking to. A program linked to a library through its
 * CMake target or its pkg-config file gets the library's width as VESK_LIBRARY_WIDTH and
 * needs nothing more; a program that links no library (it loads them with dlopen) defines
 * VESK_WIDTH as 64 or 128 before including them. A VESK_WIDTH that contradicts the linked
 * library's width stops the compile. vesk_hash_ctx and VESK_DIGEST_BYTES then name that
 * width's record and digest size. */
#ifndef VESK_TYPES_H
#define VESK_TYPES_H

#include <stdint.h>

#if defined(__cplusplus)
#define VESK_ALIGNAS(n) alignas(n)
#else
#define VESK_ALIGNAS(n) _Alignas(n)
#endif

#if defined(VESK_BUILDING_LIBRARY)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

#define VESK_W64_BLOCK_BYTES 64
#define VESK_W64_DIGEST_BYTES 64
#define VESK_W64_DIGEST_BITS 512
#define VESK_W128_BLOCK_BYTES 128
#define VESK_W128_DIGEST_BYTES 128
#define VESK_W128_DIGEST_BITS 1024

/* The three kinds of library. The CMake target and the pkg-config file of each library
 * define VESK_LIBRARY_KIND as one of these, as they define VESK_LIBRARY_WIDTH; vesk.hpp
 * takes from it which streaming functions and which one-shot the linked library has. */
#define VESK_KIND_PORTABLE 1   /* vesk_w64_portable, vesk_w128_portable: vesk_stream.h */
#define VESK_KIND_AVX2 2       /* vesk_w64_avx2, vesk_w128_avx2: vesk_avx2.h */
#define VESK_KIND_MULTI_PATH 3 /* vesk_w64, vesk_w128: vesk_stream.h and vesk_i2.h */

/* Status values returned by Morvane. */
enum {
    VESK_OK = 0,
    VESK_BAD_DIGEST_BITS = -1,
    VESK_NULL_POINTER = -2
};

/* W64: 24 lanes of 64 bits, 64-byte blocks, 512-bit digest. 264 bytes. */
typedef struct vesk_w64_hash_ctx {
    uint64_t state[24];   /* lane i in state[i] */
    uint8_t buf[64];      /* bytes of the current block not yet absorbed */
    uint64_t buf_len;     /* number of meaningful bytes in buf, below 64 between calls */
} vesk_w64_hash_ctx;

/* W128: 24 lanes of 128 bits, 128-byte blocks, 1024-bit digest. 528 bytes, 16-aligned;
 * the last 8 bytes are padding. */
typedef struct vesk_w128_hash_ctx {
    VESK_ALIGNAS(16) uint64_t state[48]; /* lane i: state[2i] low half, state[2i+1] high */
    uint8_t buf[128];
    uint64_t buf_len;
} vesk_w128_hash_ctx;

#if defined(VESK_LIBRARY_WIDTH)
#if VESK_LIBRARY_WIDTH != 64 && VESK_LIBRARY_WIDTH != 128
#error "VESK_LIBRARY_WIDTH must be 64 or 128"
#elif !defined(VESK_WIDTH)
#define VESK_WIDTH VESK_LIBRARY_WIDTH
#elif VESK_WIDTH == 128 && VESK_LIBRARY_WIDTH == 64
#error "VESK_WIDTH is 128 but the linked library is a W64 one (VESK_LIBRARY_WIDTH 64): drop VESK_WIDTH or link a W128 library"
#elif VESK_WIDTH == 64 && VESK_LIBRARY_WIDTH == 128
#error "VESK_WIDTH is 64 but the linked library is a W128 one (VESK_LIBRARY_WIDTH 128): drop VESK_WIDTH or link a W64 library"
#endif
#endif

#if defined(VESK_WIDTH)
#if VESK_WIDTH == 64
typedef vesk_w64_hash_ctx vesk_hash_ctx;
#define VESK_BLOCK_BYTES VESK_W64_BLOCK_BYTES
#define VESK_DIGEST_BYTES VESK_W64_DIGEST_BYTES
#define VESK_DIGEST_BITS VESK_W64_DIGEST_BITS
#elif VESK_WIDTH == 128
typedef vesk_w128_hash_ctx vesk_hash_ctx;
#define VESK_BLOCK_BYTES VESK_W128_BLOCK_BYTES
#define VESK_DIGEST_BYTES VESK_W128_DIGEST_BYTES
#define VESK_DIGEST_BITS VESK_W128_DIGEST_BITS
#else
#error "VESK_WIDTH must be 64 or 128"
#endif

/* Signatures of the streaming functions, for callers that bind them with dlsym. */
typedef void (*vesk_hash_init_fn)(vesk_hash_ctx *ctx, uint64_t length_word);
typedef void (*vesk_hash_absorb_fn)(vesk_hash_ctx *ctx, const void *data, uint64_t len);
typedef void (*vesk_hash_final_fn)(vesk_hash_ctx *ctx, uint8_t *digest);
typedef void (*vesk_hash_fn)(const void *data, uint64_t len, uint8_t *digest);
#endif

#endif
