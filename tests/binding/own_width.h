/* The checks that a host program and a plugin each run on the library they link: Morvane
 * and the streaming functions on "abc" against the width's known digest, with guard bytes
 * after the context and after the digest. A call that binds to a library of the other
 * width shows up here: a W64 Morvane refuses 1024 digest bits, a W128 Morvane refuses
 * 512, a W128 init or final overruns a W64 record or digest into the guard bytes, and a
 * W64 final leaves most of a W128 digest unwritten.
 *
 * The width comes with the linked library (VESK_LIBRARY_WIDTH). The includer defines
 * VESK_CHECK_AVX2_NAMES as 1 for the AVX2 libraries, whose streaming functions have no
 * vesk_ prefix, and VESK_CHECK_NEEDS_AVX2 as 1 for every library that needs AVX2. */
#ifndef VESK_TEST_OWN_WIDTH_H
#define VESK_TEST_OWN_WIDTH_H

#include <stdio.h>
#include <string.h>

#include "known_answers.h"
#include "vesk_morvane.h"

#if VESK_CHECK_AVX2_NAMES
#include "vesk_avx2.h"
#define CHECK_INIT hash_init
#define CHECK_ABSORB hash_absorb
#define CHECK_FINAL hash_final
#else
#include "vesk_stream.h"
#define CHECK_INIT vesk_hash_init
#define CHECK_ABSORB vesk_hash_absorb
#define CHECK_FINAL vesk_hash_final
#endif

/* The exit status by which a CTest test reports a skip. */
#define CHECK_SKIPPED 77

#if VESK_WIDTH == 64
static const char check_abc_digest[] = VESK_TEST_ABC_DIGEST_W64;
#else
static const char check_abc_digest[] = VESK_TEST_ABC_DIGEST_W128;
#endif

#define CHECK_GUARD 0xa5
/* As much room after the W64 record and digest as a W128 call would overrun. */
#define CHECK_GUARD_BYTES 512

struct check_digest {
    uint8_t bytes[VESK_DIGEST_BYTES];
    uint8_t guard[CHECK_GUARD_BYTES];
};

struct check_context {
    vesk_hash_ctx ctx;
    uint8_t guard[CHECK_GUARD_BYTES];
};

static int check_guard(const char *who, const char *what, const uint8_t *guard) {
    for (int i = 0; i < CHECK_GUARD_BYTES; ++i)
        if (guard[i] != CHECK_GUARD) {
            fprintf(stderr, "%s: %s overrun, byte %d past its end changed\n", who, what, i);
            return 1;
        }
    return 0;
}

static int check_digest(const char *who, const char *what, const struct check_digest *d) {
    char hex[2 * VESK_DIGEST_BYTES + 1];
    for (int i = 0; i < VESK_DIGEST_BYTES; ++i) sprintf(hex + 2 * i, "%02x", d->bytes[i]);
    int failures = check_guard(who, what, d->guard);
    if (strcmp(hex, check_abc_digest) != 0) {
        fprintf(stderr, "%s: %s of \"abc\" is\n  %s, expected\n  %s\n", who, what, hex,
                check_abc_digest);
        ++failures;
    }
    return failures;
}

/* Runs every check on the linked library: the number of failures, each reported on
 * stderr, or CHECK_SKIPPED when the processor cannot run the library. */
static int check_own_width(const char *who) {
    __builtin_cpu_init();
    if (VESK_CHECK_NEEDS_AVX2 && !__builtin_cpu_supports("avx2")) {
        printf("%s: skipped, its library needs AVX2 and this processor has none\n", who);
        return CHECK_SKIPPED;
    }
    int failures = 0;
    struct check_digest d;

    memset(&d, CHECK_GUARD, sizeof d);
    const int status = Morvane(VESK_DIGEST_BITS, "abc", 24, d.bytes);
    if (status != VESK_OK) {
        fprintf(stderr, "%s: Morvane(%d, \"abc\", 24) returned %d\n", who, VESK_DIGEST_BITS,
                status);
        ++failures;
    } else {
        failures += check_digest(who, "Morvane", &d);
    }

    struct check_context c;
    memset(&d, CHECK_GUARD, sizeof d);
    memset(&c, CHECK_GUARD, sizeof c);
    CHECK_INIT(&c.ctx, 24);
    CHECK_ABSORB(&c.ctx, "ab", 2);
    CHECK_ABSORB(&c.ctx, "c", 1);
    CHECK_FINAL(&c.ctx, d.bytes);
    failures += check_guard(who, "the context", c.guard);
    failures += check_digest(who, "streaming", &d);

    if (failures == 0) printf("%s: W%d ok\n", who, VESK_WIDTH);
    return failures;
}

#endif
