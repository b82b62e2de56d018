#!/usr/bin/env bash
# Installs what building and testing datumshift needs (Debian packages), when it is missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          libgeographiclib-dev nlohmann-json3-dev libcli11-dev proj-data pkg-config help2man proj-bin
          libproj-dev
          pybind11-dev python3-dev python3-numpy python3-pytest python3-pyproj python3-dask
          python3-distributed python3-pandas python3-geopandas)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
