// Which vector instructions the fast loops use. Every path gives bit-for-bit the same results;
// the choice only changes speed. The widest the processor supports is taken at start-up, and
// tests and benchmarks may pick any supported path to compare them.
#pragma once

namespace features {

enum class SimdPath { plain, avx2, avx512 };

bool simdPathSupported(SimdPath path);
SimdPath activeSimdPath();
// Ignored (returns false) for a path this processor cannot run.
bool setSimdPath(SimdPath path);
const char* simdPathName(SimdPath path);
// Whether the AVX-512 path may also use the byte dot products (AVX-512 VNNI).
bool byteDotProductsSupported();

// Runs a scope on one path and restores the path chosen before; chosen() is false, and nothing
// changes, when this processor cannot run the path.
class ScopedSimdPath {
public:
    explicit ScopedSimdPath(SimdPath path) : previous_(activeSimdPath()), chosen_(setSimdPath(path)) {}
    ~ScopedSimdPath() { setSimdPath(previous_); }
    ScopedSimdPath(const ScopedSimdPath&) = delete;
    ScopedSimdPath& operator=(const ScopedSimdPath&) = delete;
    bool chosen() const { return chosen_; }

private:
    SimdPath previous_;
    bool chosen_;
};

// A job's kernels on the three paths: one function, or a record of them. Each job makes its set
// once, in a function-local static, and takes the active path's entry where it runs, so that a
// path chosen later (ScopedSimdPath) takes effect at once. A build or processor without a vector
// path still lists an entry for it: the vector files then give their plain loops.
template <class Kernels>
struct SimdKernels {
    Kernels plain, avx2, avx512;

    const Kernels& forPath(SimdPath path) const {
        switch (path) {
            case SimdPath::avx512:
                return avx512;
            case SimdPath::avx2:
                return avx2;
            case SimdPath::plain:
                break;
        }
        return plain;
    }
    const Kernels& active() const { return forPath(activeSimdPath()); }
};

// Functions listed by name become pointers: SimdKernels{fPlain, fAvx2, fAvx512}.
template <class Kernels>
SimdKernels(Kernels, Kernels, Kernels) -> SimdKernels<Kernels>;

}  // namespace features
