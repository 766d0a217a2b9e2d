/* A caller of the installed package: Morvane of vesk_w64_portable linked directly, and
 * Morvane of vesk_w128_portable loaded with dlopen by its SONAME, each checked on "abc".
 * The build defines VESK_W128_SONAME as the installed library's SONAME
 * ("libvesk_w128_portable.so.0.1"). */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "known_answers.h"
#include "vesk_morvane.h"
#include "vesk_stream.h"

/* No VESK_WIDTH here: the linked library's CMake target or pkg-config file brings it. */
_Static_assert(sizeof(vesk_hash_ctx) == 264, "the width of vesk_w64_portable");

#ifndef VESK_W128_SONAME
#error "define VESK_W128_SONAME as the installed SONAME of vesk_w128_portable"
#endif

static int expect(const char *what, const uint8_t *digest, int bytes, const char *want) {
    char hex[2 * VESK_W128_DIGEST_BYTES + 1];
    for (int i = 0; i < bytes; ++i) sprintf(hex + 2 * i, "%02x", digest[i]);
    if (strcmp(hex, want) != 0) {
        fprintf(stderr, "%s: digest of \"abc\" is\n  %s, expected\n  %s\n", what, hex, want);
        return 1;
    }
    printf("%s: ok\n", what);
    return 0;
}

int main(void) {
    uint8_t d64[VESK_W64_DIGEST_BYTES], d128[VESK_W128_DIGEST_BYTES];
    if (Morvane(VESK_W64_DIGEST_BITS, "abc", 24, d64) != VESK_OK) return 1;
    int failures = expect("linked vesk_w64_portable", d64, VESK_W64_DIGEST_BYTES,
                          VESK_TEST_ABC_DIGEST_W64);

    void *lib = dlopen(VESK_W128_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    vesk_morvane_fn morvane = (vesk_morvane_fn)dlsym(lib, "Morvane");
    if (morvane == NULL) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }
    if (morvane(VESK_W128_DIGEST_BITS, "abc", 24, d128) != VESK_OK) return 1;
    failures += expect("dlopen " VESK_W128_SONAME, d128, VESK_W128_DIGEST_BYTES,
                       VESK_TEST_ABC_DIGEST_W128);
    dlclose(lib);
    return failures;
}
