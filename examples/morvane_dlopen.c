/* The W128 digest of the 24-bit message "abc" through Morvane, from a library loaded at
 * run time: vesk_w128_portable by default, or the file named on the command line (any
 * W128 library: libvesk_w128_avx2.so, libvesk_w128.so). */
#include <dlfcn.h>
#include <stdio.h>

#include "vesk_morvane.h"

int main(int argc, char **argv) {
    const char *file = argc > 1 ? argv[1] : "libvesk_w128_portable.so";
    void *lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    vesk_morvane_fn morvane = (vesk_morvane_fn)dlsym(lib, "Morvane");
    if (morvane == NULL) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }
    uint8_t digest[VESK_W128_DIGEST_BYTES];
    const int status = morvane(VESK_W128_DIGEST_BITS, "abc", 24, digest);
    if (status != VESK_OK) {
        fprintf(stderr, "Morvane returned %d\n", status);
        return 1;
    }
    for (int i = 0; i < VESK_W128_DIGEST_BYTES; ++i) printf("%02x", digest[i]);
    printf("\n");
    dlclose(lib);
    return 0;
}
