// Which vector path runs: the widest the processor supports, unless a caller chooses another.
#include "support/simdPath.h"

#include "support/simdTargets.h"

namespace features {

namespace {

// Every question about support ends in cpuHas, which tests the same instruction sets that the
// target attributes name. One static holds the path in use: it starts as the widest supported one,
// and setSimdPath replaces it only after cpuHas agrees. Without FEATURES_X86_SIMD only plain
// passes.
bool cpuHas(SimdPath path) {
#if FEATURES_X86_SIMD
    __builtin_cpu_init();
    switch (path) {
        case SimdPath::plain:
            return true;
        case SimdPath::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case SimdPath::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return path == SimdPath::plain;
#endif
}

SimdPath widestSupported() {
    if (cpuHas(SimdPath::avx512)) return SimdPath::avx512;
    if (cpuHas(SimdPath::avx2)) return SimdPath::avx2;
    return SimdPath::plain;
}

// The static is filled on the first call; the reference lets setSimdPath write the variable
// activeSimdPath reads.
SimdPath& chosenPath() {
    static SimdPath path = widestSupported();
    return path;
}

}  // namespace

bool simdPathSupported(SimdPath path) { return cpuHas(path); }

SimdPath activeSimdPath() { return chosenPath(); }

bool setSimdPath(SimdPath path) {
    if (!cpuHas(path)) return false;
    chosenPath() = path;
    return true;
}

bool byteDotProductsSupported() {
#if FEATURES_X86_SIMD
    // The VNNI target attribute also names the four AVX-512 sets, so that flag alone is not
    // enough.
    return cpuHas(SimdPath::avx512) && __builtin_cpu_supports("avx512vnni");
#else
    return false;
#endif
}

const char* simdPathName(SimdPath path) {
    switch (path) {
        case SimdPath::plain:
            return "plain";
        case SimdPath::avx2:
            return "avx2";
        case SimdPath::avx512:
            return "avx512";
    }
    return "unknown";
}

}  // namespace features
