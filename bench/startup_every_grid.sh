#!/usr/bin/env bash
# The plugin's start-up (dlopen to the first TransformDatum call) with a data folder that holds a
# file for every datum this build can make one for from Debian's proj-data grids, and with an empty
# one: the time of each (best and mean of many rounds) and, under callgrind, the instructions of
# one start-up, which do not depend on what else the machine runs.
#
#   bash bench/startup_every_grid.sh [BUILD_DIR] [ROUNDS]
#
# The folder: proj-data's BETA2007, CHENYX06_etrs, ntf_r93 and nzgd2kgrid0005 under every NTv2
# name read at load (and SA_S4283.gsb); `datumshift grid convert` makes the containers of the
# Germany MV, PL_ETRF2000, NZGD49, RDNAP2018/RDCON2018 and TH_PD83 families from them. EGSA87 and
# NTFgrille have no converter, and no proj-data grid fits a NADCON pair (its single-precision
# header cannot place their nodes), so those stay without files; the NADCON datums read their
# areas only when a point first falls in one anyway.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-200}
proj=${PROJ_DATA_DIR:-/usr/share/proj}
cli=$build/tools/datumshift
probe=$build/bench/datumshift_startup_probe
plugin=$build/libdatumshift.so
for f in "$cli" "$probe" "$plugin"; do
  [ -e "$f" ] || { echo "missing $f: build with -DDATUMSHIFT_BENCH=ON first" >&2; exit 1; }
done
for g in BETA2007.gsb CHENYX06_etrs.gsb ntf_r93.gsb nzgd2kgrid0005.gsb; do
  [ -e "$proj/$g" ] || { echo "missing $proj/$g: install proj-data" >&2; exit 1; }
done

work=$(mktemp -d /tmp/datumshift-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT
full=$work/full/datums
mkdir -p "$full" "$work/empty/datums"

grids=(BETA2007.gsb CHENYX06_etrs.gsb ntf_r93.gsb nzgd2kgrid0005.gsb)
k=0
for name in "GDA94(2020)_CON_DIST" "GDA94(2020)_CON" "GDA94(2020)_CON_CHRI" "GDA94(2020)_CON_COCO" \
            "NAD27(CSRS)" "NAD83(CSRS)" "ATS77(CSRS)" DHDN90 NTV2D73 NTV2DLx NTV2_USER NTV2SPAIN \
            NTV2BALE HS2TN15 HS2TN02 SA_S4283; do
  ln -s "$proj/${grids[k % 4]}" "$full/$name.gsb"
  k=$((k + 1))
done
ln -sf "$proj/BETA2007.gsb" "$full/DHDN90.gsb"
convert() { "$cli" grid convert "$1" "$2" --to "$3" "${@:4}" >/dev/null 2>&1; }
convert "$proj/BETA2007.gsb" "$full/Germany MV S42_83 (3).dff" grid-correction
cp "$full/Germany MV S42_83 (3).dff" "$full/Germany MV RD_83.dff"
convert "$proj/BETA2007.gsb" "$full/PL_ETRF2000.dff" pl-etrf2000
convert "$proj/nzgd2kgrid0005.gsb" "$full/nzgd2kgrid9911.dff" nzgd49 --global target
convert "$proj/BETA2007.gsb" "$full/RDNAP2018.dff" rdnap2018
cp "$full/RDNAP2018.dff" "$full/RDCON2018.dff"
convert "$proj/ntf_r93.gsb" "$full/TH_PD83.dff" container-ntv2 --global target
echo "data folder: $(ls "$full" | wc -l) files"

for folder in full empty; do
  echo "== $folder data folder"
  DATUMSHIFT_BASE_DIR=$work/$folder "$probe" "$plugin" "$rounds"
  if command -v valgrind >/dev/null; then
    out=$build/startup-callgrind.$folder
    DATUMSHIFT_BASE_DIR=$work/$folder valgrind --tool=callgrind --callgrind-out-file="$out" \
      --toggle-collect='*LoadAndTransformOnce*' "$probe" "$plugin" 1 >/dev/null 2>&1
    echo "instructions from dlopen to the first call: $(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {print $1}')"
    echo "  (callgrind_annotate --inclusive=yes $out shows where)"
  else
    echo "valgrind not installed: no instruction count"
  fi
done
