// The scalar permutation and block step of the portable source, built once for any x86-64
// processor and once with AVX2 encodings (bench/CMakeLists.txt), the second as the
// multi-path libraries build their streaming functions. The instruction-set namespace
// keeps the two copies apart: vesk::baseline::scalar_permute_w64 and
// vesk::avx2::scalar_permute_w64, and so on. kernel_bench.cpp times them side by side.
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN

void scalar_permute_w64(uint64_t* state) { vesk_permute<W64>(state); }
void scalar_permute_w128(uint64_t* state) { vesk_permute<W128>(state); }

void scalar_block_w64(vesk_w64_hash_ctx* ctx, const uint8_t* block) {
    hash_process_block<W64>(ctx, block);
}
void scalar_block_w128(vesk_w128_hash_ctx* ctx, const uint8_t* block) {
    hash_process_block<W128>(ctx, block);
}

VESK_NAMESPACE_END
