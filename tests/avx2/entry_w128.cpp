// The W128 vector permutation has no function of its own in the library; this entry
// expands it for the kernel tests, built for AVX2 like the kernel itself.
#include "round_avx2_w128.hpp"
#include "vesk_avx2.hpp"

VESK_NAMESPACE_BEGIN

void vesk_permute_avx2_for_tests(vesk_w128_hash_ctx* ctx) {
    permute_state_avx2_w128(reinterpret_cast<uint64_t*>(ctx));
}

VESK_NAMESPACE_END
