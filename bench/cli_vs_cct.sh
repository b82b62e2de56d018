#!/usr/bin/env bash
# The command line against PROJ's cct on the same points and the same operation:
#
#   grid   DHDN90 local latitude/longitude to the global frame through BETA2007.gsb
#          datumshift transform DHDN90 --data-file BETA2007.gsb --from local-llh --to global-llh
#          cct +proj=pipeline +step +proj=hgridshift +grids=BETA2007.gsb
#   helmert S-JTSK global to local Cartesian coordinates (the published local set, undone)
#          datumshift transform S_JTSK --direction global-to-local
#          cct +proj=helmert ... +convention=coordinate_frame +inv
#
# Each program reads the same file of N points (default 1 000 000) and writes to /dev/null; the
# wall time of every run and the peak resident set are printed, and one point of each output is
# compared. A last pass streams 10^7 lines through the command line to show its memory stays flat.
# Not a test: run it by hand on a quiet machine, several times.
#
#   bash bench/cli_vs_cct.sh [BUILD_DIR] [POINTS] [RUNS]
set -euo pipefail
build=${1:-build}
points=${2:-1000000}
runs=${3:-3}
datumshift=$build/tools/datumshift
grids=${DATUMSHIFT_PROJ_DATA_DIR:-/usr/share/proj}
beta=$grids/BETA2007.gsb
command -v cct >/dev/null || { echo "cct is missing: apt-get install proj-bin" >&2; exit 1; }
[ -x "$datumshift" ] || { echo "no $datumshift: build first" >&2; exit 1; }
[ -f "$beta" ] || { echo "no $beta: apt-get install proj-data" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DATUMSHIFT_BASE_DIR=$work   # an empty data folder: only the files named here are read
export PROJ_DATA=$grids

# Longitude, latitude, height across Germany; X, Y, Z around Prague. Deterministic.
awk -v n="$points" 'BEGIN { srand(7); for (i = 0; i < n; i++)
    printf "%.9f %.9f %.3f\n", 6.0 + 8.5 * rand(), 47.5 + 7.0 * rand(), 50.0 + 500.0 * rand() }' >"$work/llh.txt"
awk -v n="$points" 'BEGIN { srand(11); for (i = 0; i < n; i++)
    printf "%.3f %.3f %.3f\n", 3976885 + 20000 * rand(), 1018176 + 20000 * rand(), 4772036 + 20000 * rand() }' \
    >"$work/xyz.txt"

sjtsk_cct=(+proj=helmert +x=570.83789 +y=85.682641 +z=462.84673 +rx=-4.9984501 +ry=-1.5867074
           +rz=-5.2611106 +s=3.5610256 +convention=coordinate_frame +inv)

# Runs "$@" with standard input from $1 and prints "seconds peak-KiB".
measure() {
    local input=$1
    shift
    local start end
    start=$(date +%s.%N)
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M -o "$work/rss" "$@" <"$input" >/dev/null
    else
        "$@" <"$input" >/dev/null
        echo "?" >"$work/rss"
    fi
    end=$(date +%s.%N)
    printf '%.3f %s' "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$(cat "$work/rss")"
}

report() {
    local label=$1 input=$2
    shift 2
    local line
    for run in $(seq "$runs"); do
        line=$(measure "$input" "$@")
        awk -v label="$label" -v n="$points" -v run="$run" -v l="$line" 'BEGIN {
            split(l, f, " "); printf "%-28s run %d: %7.3f s  %6.2f Mpoints/s  peak %s KiB\n",
            label, run, f[1], n / f[1] / 1e6, f[2] }'
    done
}

echo "$points points, $runs runs each ($(nproc) cores; other work on the machine changes the figures)"
report "datumshift grid" "$work/llh.txt" "$datumshift" transform DHDN90 --data-file "$beta" \
    --from local-llh --to global-llh --order lon-lat --decimals 9
report "cct hgridshift" "$work/llh.txt" cct -d 9 +proj=pipeline +step +proj=hgridshift +grids=BETA2007.gsb
report "datumshift helmert" "$work/xyz.txt" "$datumshift" transform S_JTSK --direction global-to-local \
    --decimals 4
report "cct helmert" "$work/xyz.txt" cct -d 4 "${sjtsk_cct[@]}"

# The same first point from both programs.
head -n 1 "$work/llh.txt" | "$datumshift" transform DHDN90 --data-file "$beta" --from local-llh \
    --to global-llh --order lon-lat --decimals 9 | sed 's/^/first point, datumshift: /'
head -n 1 "$work/llh.txt" | cct -d 9 +proj=pipeline +step +proj=hgridshift +grids=BETA2007.gsb |
    sed 's/^/first point, cct:        /'
head -n 1 "$work/xyz.txt" | "$datumshift" transform S_JTSK -d 0 --decimals 4 | sed 's/^/first point, datumshift: /'
head -n 1 "$work/xyz.txt" | cct -d 4 "${sjtsk_cct[@]}" | sed 's/^/first point, cct:        /'

# 10^7 lines streamed through the command line: its peak memory is that of a single line.
if [ -x /usr/bin/time ]; then
    start=$(date +%s.%N)
    awk 'BEGIN { for (i = 0; i < 10000000; i++) printf "%d %.3f %.3f %.3f\n", i, 3976885 + i % 1000, 1018176, 4772036 }' |
        /usr/bin/time -f %M -o "$work/rss" "$datumshift" transform S_JTSK -d 0 --columns 2,3,4 >/dev/null
    end=$(date +%s.%N)
    printf '10^7 lines streamed: %.1f s, peak %s KiB\n' "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$(cat "$work/rss")"
fi
