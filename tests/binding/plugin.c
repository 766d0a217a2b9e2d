/* A plugin linked to one vesk library, loaded by a host linked to a library of the other
 * width (host.c): it checks that its calls reach its own library. Built once per library
 * (own_width.h). */
#include "own_width.h"

__attribute__((visibility("default"))) int vesk_test_plugin_check(void);

int vesk_test_plugin_check(void) { return check_own_width("plugin"); }
