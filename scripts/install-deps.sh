#!/usr/bin/env bash
# Installs the Debian packages a job needs, only those that are missing.
# Usage: scripts/install-deps.sh build|test|bench|fuzz|training ...
set -euo pipefail

packages=(cmake g++ make pkg-config libfltk1.3-dev libpng-dev libfast-float-dev libminizip-dev libhdf5-dev)
# The archives the program links the toolkit with (scripts/toolkitLibraries.cmake); the rest come
# with these.
packages+=(libx11-dev libxft-dev libxcursor-dev libxinerama-dev libxfixes-dev libxext-dev libjpeg-dev libbsd-dev libmd-dev)
for group in "$@"; do
    case "$group" in
        build) packages+=(pybind11-dev python3-dev python3-numpy) ;;
        test) packages+=(python3-pytest python3-matplotlib python3-pil python3-venv python3-pip python3-build python3-setuptools python3-wheel python3-mypy python3-pandas python3-opencv python3-h5py googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-utils imagemagick clang libclang-rt-14-dev chromium slurm-wlm munge) ;;
        bench) packages+=(libbenchmark-dev libopencv-dev python3-opencv time bc) ;;
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        # The photographs and the OpenCV SIFT that bench/training/makeTrainingSet.sh uses.
        training) packages+=(plasma-workspace-wallpapers python3-opencv) ;;
        *) echo "unknown package group: $group"; exit 1 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
