// Forced inlining for the helpers of the scalar code and the vector kernels. Helpers
// expanded into their callers leave no out-of-line copy that code built for another
// instruction set could end up sharing.
#pragma once

#define VESK_ALWAYS_INLINE inline __attribute__((always_inline))
