// Which family runs: the accelerated one where the processor has AVX2 (it then picks its
// AVX-512 or AVX2 kernels itself), the portable one elsewhere.
#include "engine.hpp"
#include "vesk_cpu_probe.hpp"

namespace vesk_engine {
namespace {

unsigned int cpu_features() {
    __cpu_indicator_init();  // a no-op once the runtime's constructor has run
    return __cpu_model.features[0];
}

bool has_avx2() { return (cpu_features() & vesk::AVX2_FEATURE_MASK) != 0; }

}  // namespace

const hash_engine& engine_for(int digest_bits) {
    const bool wide = digest_bits == VESK_W128_DIGEST_BITS;
    if (has_avx2()) return wide ? vesk::avx2::engine::accelerated_w128 : vesk::avx2::engine::accelerated_w64;
    return wide ? vesk::baseline::engine::portable_w128 : vesk::baseline::engine::portable_w64;
}

const char* kernel_family() {
    if (!has_avx2()) return "portable";
    const unsigned int f = cpu_features();
    return (f & vesk::AVX512_FEATURE_MASK) == vesk::AVX512_FEATURE_MASK ? "AVX-512" : "AVX2";
}

}  // namespace vesk_engine
