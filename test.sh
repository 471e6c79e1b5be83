#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests with ThreadSanitizer, and a
# short run of every fuzz target.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build test

# The viewer's tests need a display: start a private X server when there is none.
if [ -z "${DISPLAY:-}" ]; then
    Xvfb :97 -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=:97
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

echo "== build and tests"
# The benchmarks are built by bench/run.sh, not here.
scripts/build.sh build -DFEATURES_BENCH=OFF
ls build/python/features/_features.*.so >/dev/null 2>&1 || echo "(Python module not built: pybind11 or Python's headers missing; its tests are skipped)"
(cd build && ctest --output-on-failure -j "$(nproc)")

echo "== the same tests with AddressSanitizer and UndefinedBehaviorSanitizer, on the plain loops alone"
# No vector path compiled, as on other processors: this build also shows that the plain fallback
# builds and passes every test. The vector paths are checked against the plain loops above.
scripts/build.sh build-sanitize -DFEATURES_SANITIZE=ON -DFEATURES_SIMD=OFF -DFEATURES_BENCH=OFF
# The toolkit keeps its images and windows until the process ends, on purpose: leaks are not findings.
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1 \
    ctest --output-on-failure -j "$(nproc)")

echo "== the threaded tests with ThreadSanitizer"
# Only the tests that run threads (their names say Thread or ParallelFor), to keep this stage short;
# this build compiles only their files (tests/CMakeLists.txt).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DFEATURES_TSAN=ON -DFEATURES_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$(nproc)" --target unit_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$(nproc)" -R 'Thread|ParallelFor')

echo "== fuzz targets, ${FUZZ_SECONDS:=10} seconds each"
fuzz/run.sh "$FUZZ_SECONDS"
