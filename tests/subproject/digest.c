/* Prints the digest of "abc" (24 bits) from the library the program is linked to, through
 * its bit-length entry point. The target carries the library's width, from which
 * vesk_types.h takes the digest size; the program names none. */
#include <stdio.h>

#include "vesk_morvane.h"

int main(void) {
    uint8_t digest[VESK_DIGEST_BYTES];
    const int status = Morvane(VESK_DIGEST_BITS, "abc", 24, digest);
    if (status != VESK_OK) {
        fprintf(stderr, "Morvane returned %d\n", status);
        return 1;
    }
    for (int i = 0; i < VESK_DIGEST_BYTES; ++i) printf("%02x", digest[i]);
    printf("\n");
    return 0;
}
