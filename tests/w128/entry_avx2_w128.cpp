// The AVX2 permutation of vesk_w128 has no function of its own in the library: it is
// expanded inline where it is used. This entry expands it for the kernel tests, built for
// AVX2 like the kernels themselves.
#include <cstdint>

#include "round_avx2_i2_w128.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {

void permutation_i2_avx2_for_tests(uint64_t* state);

void permutation_i2_avx2_for_tests(uint64_t* state) { permutation_i2_avx2(state); }

}  // namespace w128
VESK_NAMESPACE_END
