# Sourced from the top folder by the whole-process benchmarks: installs what they need, builds the
# Release program into build-bench, and sets $program to it and $scratch to a temporary folder
# removed at exit.
scripts/install-deps.sh build bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" --target features >/dev/null
program=$PWD/build-bench/features
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
