#!/usr/bin/env bash
# Builds the command-line program (quietly: the build log is shown only when the build fails),
# assembles a data folder from the grids of Debian's proj-data package, what datumshift converts
# from them and two small synthetic samples, and transforms well-known points. Each point is
# printed with the datum, the conversion, the data file used, the result and the value it was
# checked against when this script was written (PROJ 9.1's cct on the same grids, or arithmetic
# by hand); a result that differs from it by more than about a centimetre fails the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/demo-build.log
# Only the packages the program needs are installed (scripts/setup.sh demo), so a new build folder
# is configured without the tests and benchmarks, which need more; a build folder configured before
# (by scripts/test.sh, say) keeps its settings.
configure=(cmake -S . -B build -G Ninja)
[ -f build/CMakeCache.txt ] || configure+=(-DDATUMSHIFT_TESTS=OFF -DDATUMSHIFT_BENCH=OFF)
if ! { bash scripts/setup.sh demo && "${configure[@]}" &&
       cmake --build build -j "$(nproc)" --target datumshift_cli; } >"$log" 2>&1; then
  cat "$log"
  echo "demo: the build failed (its log is above and in $log)" >&2
  exit 1
fi
cli=build/tools/datumshift
proj=${DATUMSHIFT_PROJ_DATA_DIR:-/usr/share/proj}

# ---- the data folder -------------------------------------------------------------------------
base=build/demo-data
datums=$base/datums
rm -rf "$base"
mkdir -p "$datums" "$base/samples"
export DATUMSHIFT_BASE_DIR=$PWD/$base

echo "Data folder $datums:"
real() {  # real FILE-IN-FOLDER PROJ-FILE WHAT
  ln -s "$proj/$2" "$datums/$1"
  printf '  %-28s -> %s (proj-data): %s\n' "$1" "$proj/$2" "$3"
}
real DHDN90.gsb BETA2007.gsb "DHDN90's grid, read at start-up"
real CHENYX06_etrs.gsb CHENYX06_etrs.gsb "user table CH1903 -> ETRS89, given per call"
real ntf_r93.gsb ntf_r93.gsb "user table NTF -> RGF93, given per call"
real nzgd2kgrid0005.gsb nzgd2kgrid0005.gsb "user table NZGD49 -> NZGD2000, given per call"

# NZGD49 reads a .dff container converted from the New Zealand NTv2 grid.
have_grid_convert=0
# (The help lists the subcommands; an unknown one is not refused when --help comes with it.)
if "$cli" --help | grep -Eq '^  grid +' && "$cli" grid --help 2>/dev/null | grep -Eq '^  convert +'; then
  have_grid_convert=1
  "$cli" grid convert "$proj/nzgd2kgrid0005.gsb" "$datums/nzgd2kgrid9911.dff" --to nzgd49 --global target >/dev/null
  printf '  %-28s <- datumshift grid convert %s --to nzgd49 --global target\n' nzgd2kgrid9911.dff "$proj/nzgd2kgrid0005.gsb"
else
  printf '  %-28s not made: this datumshift has no "grid convert" command yet\n' nzgd2kgrid9911.dff
fi

# Families whose grids are not public here get small synthetic samples, packed from data/samples/
# and linked under the datum's file name. They show how the family works, not real coordinates.
sample() {  # sample DATUM-FILE MANIFEST-BASE
  "$cli" dff pack "data/samples/$2.json" "$base/samples/$2.dff" >/dev/null
  ln -s "../samples/$2.dff" "$datums/$1"
  printf '  %-28s -> %s: SYNTHETIC SAMPLE from data/samples/%s.json, not real data\n' \
    "$1" "$base/samples/$2.dff" "$2"
}
sample "Germany MV RD_83.dff" germany-mv-rd83.sample
sample RDNAP2018.dff rdnap2018.sample

usable=$("$cli" list --json | grep -c '"usable": true' || true)
echo
echo "With this folder $usable of 40 datums are usable ('datumshift list' shows each and its file)."

# What a datum is, and what a mistyped name gets.
echo
echo "\$ datumshift info DHDN90"
"$cli" info DHDN90 | sed "s|$PWD/||"
echo
echo "\$ datumshift info dhdn9"
"$cli" info dhdn9 2>&1 || true

# ---- the points ------------------------------------------------------------------------------
local_system_option=0
if "$cli" transform --help 2>/dev/null | grep -q -- '--local-system'; then
  local_system_option=1
fi

failed=0
# point TITLE EXPECTED CHECKED-BY INPUT -- TRANSFORM-ARGUMENTS...
# EXPECTED is "lat lon h" ("-" for a value not checked); the output must agree to 1e-7 degrees
# (about a centimetre) and 0.01 m.
point() {
  local title=$1 expected=$2 checked=$3 input=$4
  shift 5
  local args=("$@") datum=$1 file="" from="" to="" side="" shown="" a i
  for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
      --data-file) file=${args[i + 1]} ;;
      --from) from=${args[i + 1]} ;;
      --to) to=${args[i + 1]} ;;
      --local-system) side=", ${args[i + 1]} as the local system" ;;
    esac
  done
  [ -n "$file" ] || file=$("$cli" info "$datum" --json | sed -n 's/^  "data_file": "\(.*\)",$/\1/p')
  file=${file#"$PWD/"}
  for a in "${args[@]}"; do
    if [[ $a == *" "* ]]; then shown+="'$a' "; else shown+="$a "; fi
  done
  echo
  echo "== $title"
  echo "   datum:     $datum"
  echo "   from, to:  $from -> $to$side"
  if [ -z "$file" ]; then
    echo "   data file: none (built in)"
  elif [ -L "$file" ]; then
    echo "   data file: $file -> $(readlink "$file")"
  else
    echo "   data file: $file"
  fi
  echo "   \$ echo '$input' | datumshift transform ${shown% }"
  local out errors=$base/transform-stderr.txt
  if ! out=$(echo "$input" | "$cli" transform "${args[@]}" 2>"$errors"); then
    { echo "$out"; cat "$errors"; } | sed 's/^/   /'
    failed=1
    return
  fi
  # Warnings (a synthetic sample says it is one) go to standard error, apart from the result.
  sed 's/^/   stderr:    /' "$errors"
  if [[ $title == "SYNTHETIC SAMPLE"* ]] && ! grep -q 'SYNTHETIC SAMPLE' "$errors"; then
    echo "   NO WARNING that the data file is a synthetic sample"
    failed=1
  fi
  echo "   result:    $out"
  echo "   expected:  $expected   ($checked)"
  if ! awk -v got="$out" -v want="$expected" 'BEGIN {
         n = split(got, g, " "); split(want, w, " ");
         for (i = 1; i <= 3; i++) {
           if (w[i] == "-") continue;
           d = g[i] - w[i]; if (d < 0) d = -d;
           if (d > (i < 3 ? 1e-7 : 0.01)) exit 1;
         }
       }'; then
    echo "   DIFFERS from the expected value"
    failed=1
  fi
}

point "Amersfoort tower, the RD origin: the Amersfoort pivot lands on 52.156160556 N 5.387638889 E" \
  "52.15616055555555 5.3876388888888895 0" "the pivot of the seven parameters, through PROJ's cart" \
  "52.1551723024 5.3872035103 43.3469710862" -- Amersfoort2008 --from global-llh --to local-llh
point "Prague: S-JTSK by the Czech seven-parameter sets" \
  "50.0877825355 14.4218927473 254.7156919399" "PROJ helmert +inv, which differs by a millimetre" \
  "50.0870 14.4208 300" -- S_JTSK --from global-llh --to local-llh
point "Ireland1965 at the polynomials' origin: +0.763\" in latitude, -2.81\" in longitude" \
  "53.50021194444444 -7.700780555555556 100" "the constant terms, by hand" \
  "53.5 -7.7 100" -- Ireland1965 --from local-llh --to global-llh
point "Potsdam, Helmert tower: DHDN90 from BETA2007" \
  "52.3819955140 13.0658891262 100" "PROJ hgridshift +inv on BETA2007.gsb" \
  "52.3806 13.0642 100" -- DHDN90 --from global-llh --to local-llh
point "Zimmerwald observatory near Bern: CH1903 from CHENYX06_etrs" \
  "46.8785137640 7.4661529789 900" "PROJ hgridshift +inv on CHENYX06_etrs.gsb" \
  "46.8772 7.4652 900" -- NTV2_USER --data-file "$datums/CHENYX06_etrs.gsb" --from global-llh --to local-llh

# ntf_r93 (NTF -> RGF93) and the New Zealand grid (NZGD49 -> NZGD2000) name no ETRS89 system: the
# local side has to be chosen, or the grid would be read the other way round.
if [ "$local_system_option" -eq 1 ]; then
  point "Paris, Pantheon: NTF from ntf_r93, NTF chosen as the local system" \
    "48.8462664243 2.3471045094 80" "PROJ hgridshift +inv on ntf_r93.gsb" \
    "48.8462 2.3464 80" -- NTV2_USER --data-file "$datums/ntf_r93.gsb" --local-system NTF \
    --from global-llh --to local-llh
  point "Wellington: NZGD49 from nzgd2kgrid0005, NZGD49 chosen as the local system" \
    "-41.2882245847 174.7760093705 20" "PROJ hgridshift +inv on nzgd2kgrid0005.gsb" \
    "-41.2865 174.7762 20" -- NTV2_USER --data-file "$datums/nzgd2kgrid0005.gsb" --local-system NZGD49 \
    --from global-llh --to local-llh
else
  echo
  echo "== Paris (ntf_r93) and Wellington (nzgd2kgrid0005) as user tables: skipped, this datumshift"
  echo "   has no 'transform --local-system' to choose NTF or NZGD49 as the local side yet"
fi
if [ "$have_grid_convert" -eq 1 ]; then
  point "Wellington: the NZGD49 datum on the container converted from nzgd2kgrid0005" \
    "-41.2882245847 174.7760093705 -" "PROJ hgridshift +inv on nzgd2kgrid0005.gsb; the height comes from the seven-parameter shift" \
    "-41.2865 174.7762 20" -- NZGD49 --from global-llh --to local-llh
else
  echo
  echo "== Wellington with the NZGD49 datum: skipped, its container was not made (see above)"
fi

point "SYNTHETIC SAMPLE, Germany MV RD_83 at the centre of its one cell: minus the mean corrections" \
  "53.4996 11.4995 90.7570870966" "0.0004 and 0.0005 degrees by hand; the height by PROJ helmert on Krassowsky" \
  "53.5 11.5 50" -- "Germany MV RD_83" --from local-llh --to global-llh
point "SYNTHETIC SAMPLE, RDNAP2018 with a constant correction of 0.001 and 0.0005 degrees" \
  "52.1542 5.3867 43" "the constant correction taken off, by hand" \
  "52.1552 5.3872 43" -- RDNAP2018 --from global-llh --to local-llh

echo
if [ "$failed" -ne 0 ]; then
  echo "demo: some points failed or differ from their expected values" >&2
  exit 1
fi
echo "Every point agrees with its expected value."
