#!/usr/bin/env bash
# The package as a Python user installs it: `pip install .` into a virtual environment, import
# outside the repository, a wheel built with `python3 -m build` into a second environment, and
# `pip uninstall`. Without pip, venv or build, exits 77 (skipped) saying what is missing.
set -euo pipefail
source_dir=$1
python=${2:-/usr/bin/python3}
for module in venv ensurepip pip build setuptools wheel; do
    if ! "$python" -c "import $module" 2>/dev/null; then
        echo "skipped: Python module $module missing (Debian: python3-venv python3-pip python3-build python3-setuptools python3-wheel)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy without build folders, as a clone has it; both builds share one CMake folder.
mkdir "$work/src"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./output --exclude='*.egg-info' -cf - . |
    tar -C "$work/src" -xf -
export FEATURES_CMAKE_BUILD_DIR=$work/cmake PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
# Installing, importing and removing do not depend on optimisation: built without it, a third
# faster.
export FEATURES_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0"
unset PYTHONPATH PYTHONDONTWRITEBYTECODE

"$python" -m venv --system-site-packages "$work/one"
"$work/one/bin/pip" install -q --no-build-isolation "$work/src"
cd "$work"
version=$("$work/one/bin/python" -c 'import features; print(features.__version__)')
echo "installed features $version"
"$work/one/bin/python" - <<'PY'
import importlib.metadata, pathlib, features
folder = pathlib.Path(features.__file__).parent
assert folder.is_relative_to(pathlib.Path(__import__("sys").prefix)), folder
for name in ["__init__.pyi", "py.typed"]:
    assert (folder / name).is_file(), name
files = {str(f) for f in importlib.metadata.files("features-toolkit")}
assert {"features/__init__.pyi", "features/py.typed"} <= files, files
PY

"$work/one/bin/python" -m build --wheel --no-isolation --outdir "$work/dist" "$work/src" >/dev/null
wheel=$(ls "$work"/dist/features_toolkit-"$version"-*.whl)
"$python" -m venv --system-site-packages "$work/two"
"$work/two/bin/pip" install -q "$wheel"
test "$("$work/two/bin/python" -c 'import features; print(features.__version__)')" = "$version"
echo "wheel $(basename "$wheel") installs and imports"

"$work/one/bin/pip" uninstall -q -y features-toolkit
if "$work/one/bin/python" -c 'import features' 2>/dev/null; then
    echo "features still imports after pip uninstall"
    exit 1
fi
test -z "$(ls "$work"/one/lib/python3*/site-packages | grep -i features || true)"
echo "pip uninstall removes it"
