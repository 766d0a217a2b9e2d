/* Compiled only by the tests, with a VESK_WIDTH that contradicts the library the target
 * links: vesk_types.h must stop the compile with a message naming both widths. */
#include "vesk_stream.h"
