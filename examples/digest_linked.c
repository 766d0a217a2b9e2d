/* The W64 digest of "abc", from vesk_w64_portable linked at build time. */
#define VESK_WIDTH 64
#include <stdio.h>

#include "vesk_stream.h"

int main(void) {
    uint8_t digest[VESK_DIGEST_BYTES];
    vesk_hash("abc", 3, digest);
    for (int i = 0; i < VESK_DIGEST_BYTES; ++i) printf("%02x", digest[i]);
    printf("\n");
    return 0;
}
