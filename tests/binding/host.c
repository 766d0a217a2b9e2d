/* A program linked to one vesk library that loads plugins linked to libraries of the
 * other width, as an application loads plugins it did not build:
 *   host <plugin>...
 * It checks its own library, then for each plugin opens it with RTLD_LOCAL, runs the
 * plugin's checks of the plugin's library and checks its own library again. Every call
 * must reach a library of the caller's width, though both export the same names.
 *
 * Last, it checks that the Morvane it calls is the definition of its width's version node
 * (VESK_CHECK_VERSION_NODE), which holds too when it was linked against an unversioned
 * build of its library and runs against the versioned one. Built once per library
 * (own_width.h). */
#define _GNU_SOURCE /* dlvsym, RTLD_DEFAULT */
#include <dlfcn.h>

#include "own_width.h"

typedef int (*plugin_check_fn)(void);

/* dlsym returns an object pointer; POSIX lets it be used as a function pointer, and
 * copying the bytes keeps ISO C's pedantic warning about the cast away. */
static int bind_symbol(void *handle, const char *name, const char *version, void *fn,
                       size_t size) {
    void *sym = version != NULL ? dlvsym(handle, name, version) : dlsym(handle, name);
    if (sym == NULL) return 0;
    memcpy(fn, &sym, size);
    return 1;
}

int main(int argc, char **argv) {
    int failures = check_own_width("host");
    if (failures != 0) return failures == CHECK_SKIPPED ? CHECK_SKIPPED : 1;

    for (int i = 1; i < argc; ++i) {
        void *plugin = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        if (plugin == NULL) {
            fprintf(stderr, "host: dlopen: %s\n", dlerror());
            return 1;
        }
        plugin_check_fn plugin_check;
        if (!bind_symbol(plugin, "vesk_test_plugin_check", NULL, &plugin_check,
                         sizeof plugin_check)) {
            fprintf(stderr, "host: %s has no vesk_test_plugin_check\n", argv[i]);
            return 1;
        }
        const int plugin_failures = plugin_check();
        if (plugin_failures == CHECK_SKIPPED) return CHECK_SKIPPED;
        failures += plugin_failures;
        failures += check_own_width("host, after the plugin");
    }

    vesk_morvane_fn versioned;
    if (!bind_symbol(RTLD_DEFAULT, "Morvane", VESK_CHECK_VERSION_NODE, &versioned,
                     sizeof versioned)) {
        fprintf(stderr, "host: no Morvane@%s is loaded\n", VESK_CHECK_VERSION_NODE);
        ++failures;
    } else if (versioned != Morvane) {
        fprintf(stderr, "host: Morvane is not the definition of %s\n", VESK_CHECK_VERSION_NODE);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
