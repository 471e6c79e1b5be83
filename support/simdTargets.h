// The one place that says where vector code exists and which instructions each path may use.
// Vector functions carry their path's attribute themselves, so no vector instruction can reach
// a processor that lacks it; the files that hold them compile their vector parts only where
// FEATURES_X86_SIMD is 1 and fall back to the plain loops elsewhere (other processors, or a build
// with the vector paths turned off).
#pragma once

namespace features {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(FEATURES_NO_SIMD)
#define FEATURES_X86_SIMD 1
// The AVX2 path is the common level of processors with AVX2: with FMA, which the loops use only
// where a fused operation rounds exactly as the separate ones would (see matchKernelsAvx2.cpp).
#define FEATURES_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define FEATURES_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
// The AVX-512 path's byte dot products, where the processor has them (byteDotProductsSupported).
#define FEATURES_TARGET_AVX512_VNNI __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,avx512vnni")))
#else
#define FEATURES_X86_SIMD 0
#endif

}  // namespace features
