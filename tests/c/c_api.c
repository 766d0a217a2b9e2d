/* A C11 caller linked against a portable library: the public headers compile as C, the
 * record has the documented size, and the one-shot, the streaming interface and Morvane
 * agree on "abc". Built once per width. */
#include <stdio.h>
#include <string.h>

#include "known_answers.h"
#include "vesk_avx2.h"
#include "vesk_morvane.h"
#include "vesk_stream.h"

#if VESK_WIDTH == 64
_Static_assert(sizeof(vesk_hash_ctx) == 264, "W64 context size");
static const char abc_digest[] = VESK_TEST_ABC_DIGEST_W64;
#else
_Static_assert(sizeof(vesk_hash_ctx) == 528 && _Alignof(vesk_hash_ctx) == 16, "W128 context");
static const char abc_digest[] = VESK_TEST_ABC_DIGEST_W128;
#endif

static int check(const char *what, const uint8_t *digest) {
    char hex[2 * VESK_DIGEST_BYTES + 1];
    for (int i = 0; i < VESK_DIGEST_BYTES; ++i) sprintf(hex + 2 * i, "%02x", digest[i]);
    if (strcmp(hex, abc_digest) != 0) {
        fprintf(stderr, "%s: digest of \"abc\" is\n  %s, expected\n  %s\n", what, hex,
                abc_digest);
        return 1;
    }
    return 0;
}

int main(void) {
    uint8_t digest[VESK_DIGEST_BYTES];
    vesk_hash_ctx ctx;
    int failures = 0;

    vesk_hash("abc", 3, digest);
    failures += check("vesk_hash", digest);

    vesk_hash_init(&ctx, 24);
    vesk_hash_absorb(&ctx, "ab", 2);
    vesk_hash_absorb(&ctx, "c", 1);
    vesk_hash_final(&ctx, digest);
    failures += check("streaming", digest);

    if (Morvane(VESK_DIGEST_BITS, "abc", 24, digest) != VESK_OK) failures += 1;
    failures += check("Morvane", digest);
    if (Morvane(VESK_DIGEST_BITS + 1, "abc", 24, digest) != VESK_BAD_DIGEST_BITS) failures += 1;
    return failures == 0 ? 0 : 1;
}
