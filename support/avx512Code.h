// What every file of AVX-512 code includes: the path's target attributes and the intrinsics, with
// a false warning of GCC's about them turned off.
#pragma once

#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
// GCC 12's AVX-512 intrinsics start their results from a deliberately undefined vector, which
// it then reports as (maybe) uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#endif
