// Which vector instructions the fast loops use. Every path gives bit-for-bit the same results;
// the choice only changes speed. The widest the processor supports is taken at start-up, and
// tests and benchmarks may pick any supported path to compare them.
#pragma once

enum class SimdPath { plain, avx2, avx512 };

bool simdPathSupported(SimdPath path);
SimdPath activeSimdPath();
// Ignored (returns false) for a path this processor cannot run.
bool setSimdPath(SimdPath path);
const char* simdPathName(SimdPath path);
