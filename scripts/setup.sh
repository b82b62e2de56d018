#!/usr/bin/env bash
# Installs the Debian packages datumshift needs, when they are missing.
#   bash scripts/setup.sh demo   what scripts/demo.sh needs: the compiler, CMake and Ninja, and
#                                the libraries the command-line program builds with (GeographicLib, libtiff,
#                                CLI11, nlohmann-json, PROJ for map projections named by EPSG code),
#                                and proj-data for the demo's grids and proj.db; without
#                                recommended packages
#   bash scripts/setup.sh        all of that, and what the tests, the man page, the Python module,
#                                the benchmarks and the fuzzers need (scripts/test.sh), with GDAL's
#                                Python bindings, which write the Python tests' GeoTIFF grids
#                                (without recommended packages)
set -euo pipefail
demo_packages=(cmake ninja-build g++ libgeographiclib-dev libtiff-dev libhwy-dev libsleef-dev nlohmann-json3-dev libcli11-dev libproj-dev proj-data)
test_packages=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev pkg-config
               help2man proj-bin
               pybind11-dev python3-dev python3-numpy python3-pytest python3-pyproj python3-dask
               python3-distributed python3-pandas python3-geopandas)
gdal_packages=(python3-gdal)
case ${1:-all} in
  demo) groups=(demo) ;;
  all) groups=(demo test gdal) ;;
  *) echo "usage: bash scripts/setup.sh [demo]" >&2; exit 2 ;;
esac

missing_of() {  # missing_of PACKAGE...: those not installed
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
updated=0
install() {  # install [APT-OPTION...] -- PACKAGE...
  local options=() missing
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  mapfile -t missing < <(missing_of "$@")
  [ "${#missing[@]}" -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "$updated" -eq 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  $SUDO apt-get install -y -qq "${options[@]}" "${missing[@]}"
}
for g in "${groups[@]}"; do
  case $g in
    demo) install --no-install-recommends -- "${demo_packages[@]}" ;;
    test) install -- "${test_packages[@]}" ;;
    gdal) install --no-install-recommends -- "${gdal_packages[@]}" ;;
  esac
done
