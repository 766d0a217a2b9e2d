// The W128 vector permutation has no function of its own in the library; this entry
// expands it for the kernel tests, built with AVX2 like the kernel itself.
#include "kernel_w128.hpp"
#include "vesk_avx2.hpp"

namespace vesk {

void vesk_permute_avx2_for_tests(vesk_w128_hash_ctx* ctx) { permute_state_avx2(ctx->state); }

}  // namespace vesk
