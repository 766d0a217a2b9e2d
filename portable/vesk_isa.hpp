// The instruction set a translation unit is built for, and the namespace that carries it.
//
// The build (cmake/VeskLibrary.cmake) compiles every object for one instruction set and
// defines VESK_ISA_LEVEL next to the matching -m flags: 0 for any x86-64 processor,
// 1 for AVX2, 2 for AVX-512 F, VL, BW and DQ, 3 for those and AVX-512 VBMI2 (the
// streaming engine's code only). Every internal function is declared between
// VESK_NAMESPACE_BEGIN and VESK_NAMESPACE_END, that is in vesk::baseline, vesk::avx2,
// vesk::avx512 or vesk::avx512vbmi2. The same template or inline function compiled for two instruction sets
// thus has two symbols, and the linker cannot hand an AVX2 caller the copy built for
// AVX-512. Constant tables hold no code and stay directly in namespace vesk.
#pragma once

#if !defined(VESK_ISA_LEVEL)
#error "VESK_ISA_LEVEL is set by the build together with the instruction-set flags"
#endif

#if VESK_ISA_LEVEL == 0
#if defined(__AVX__)
#error "VESK_ISA_LEVEL 0 is built without vector extensions beyond SSE2"
#endif
#define VESK_ISA baseline
#elif VESK_ISA_LEVEL == 1
#if !defined(__AVX2__) || defined(__AVX512F__)
#error "VESK_ISA_LEVEL 1 is built with -mavx2 and without AVX-512"
#endif
#define VESK_ISA avx2
#elif VESK_ISA_LEVEL == 2
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512BW__) || \
    !defined(__AVX512DQ__)
#error "VESK_ISA_LEVEL 2 is built with AVX-512 F, VL, BW and DQ"
#endif
#define VESK_ISA avx512
#elif VESK_ISA_LEVEL == 3
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512BW__) || \
    !defined(__AVX512DQ__) || !defined(__AVX512VBMI2__)
#error "VESK_ISA_LEVEL 3 is built with AVX-512 F, VL, BW, DQ and VBMI2"
#endif
#define VESK_ISA avx512vbmi2
#else
#error "VESK_ISA_LEVEL must be 0, 1, 2 or 3"
#endif

// Declared here first, so that headers which name another instruction set's functions
// (vesk::avx512::..., from code built for AVX2) leave this one inline.
namespace vesk {
inline namespace VESK_ISA {}
}  // namespace vesk

// For those headers: `namespace vesk { VESK_INLINE_IF_AVX2 namespace avx2 { ... } }`
// reopens a namespace as inline exactly where it is this translation unit's own.
#if VESK_ISA_LEVEL == 0
#define VESK_INLINE_IF_BASELINE inline
#else
#define VESK_INLINE_IF_BASELINE
#endif
#if VESK_ISA_LEVEL == 1
#define VESK_INLINE_IF_AVX2 inline
#else
#define VESK_INLINE_IF_AVX2
#endif
#if VESK_ISA_LEVEL == 2
#define VESK_INLINE_IF_AVX512 inline
#else
#define VESK_INLINE_IF_AVX512
#endif
#if VESK_ISA_LEVEL == 3
#define VESK_INLINE_IF_AVX512VBMI2 inline
#else
#define VESK_INLINE_IF_AVX512VBMI2
#endif

#define VESK_NAMESPACE_BEGIN \
    namespace vesk {         \
    inline namespace VESK_ISA {
#define VESK_NAMESPACE_END \
    }                      \
    }

// Forced inlining for the helpers of the scalar code and the vector kernels.
#define VESK_ALWAYS_INLINE inline __attribute__((always_inline))
// The same for the call operator of a lambda, written after its parameter list.
#define VESK_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
