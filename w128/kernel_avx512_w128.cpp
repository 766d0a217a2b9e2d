// permutation_i2_avx512: the W128 permutation on six 512-bit rows (round_avx512_w128.hpp),
// in place on the state of a context. The 40 rounds are straight-line code between one
// load and one store of the six rows; the state needs no alignment.
#include <cstddef>
#include <cstdint>

#include "i2_w128.hpp"
#include "round_avx512_w128.hpp"

VESK_NAMESPACE_BEGIN
namespace w128 {

// The state is the first 384 bytes of the record; it is reached through a byte pointer,
// never through a member access, since the record may lie at any address.
static_assert(offsetof(vesk_w128_hash_ctx, state) == 0);

void permutation_i2_avx512(vesk_w128_hash_ctx* ctx) {
    auto* state = reinterpret_cast<uint8_t*>(ctx);
    rows_avx512_w128 r;
    load_rows_avx512(state, r);
    permute_rows_avx512_w128<round_input::rows>(r);
    store_rows_avx512(state, r);
}

}  // namespace w128
VESK_NAMESPACE_END
