#!/usr/bin/env bash
# Builds the command-line program and transforms a few points with datums that need no data:
# each point is given in the global frame (latitude, longitude in degrees, ellipsoidal height in
# metres on GRS 1980) and answered in the datum's own latitude, longitude and height.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target datumshift_cli
cli=build/tools/datumshift

failed=0
run() {
  echo
  echo "\$ datumshift $*"
  "$cli" "$@" || failed=1
}

run list
run info Amersfoort2008

# datum, place, global latitude, longitude, height
points=(
  "Amersfoort2008|Amersfoort, the Netherlands|52.1552|5.3872|43"
  "S_JTSK|Prague, Czechia|50.0870|14.4208|300"
  "SJTSK_SK|Bratislava, Slovakia|48.1486|17.1077|180"
  "Ireland1965|Dublin, Ireland|53.3498|-6.2603|60"
  "GDM2009|Kuala Lumpur, Malaysia|3.1390|101.6869|60"
)
for entry in "${points[@]}"; do
  IFS='|' read -r datum place lat lon h <<<"$entry"
  echo
  echo "\$ echo '$lat $lon $h' | datumshift transform $datum --from global-llh --to local-llh   # $place"
  printf '%s %s %s\n' "$lat" "$lon" "$h" |
    "$cli" transform "$datum" --from global-llh --to local-llh || failed=1
done

# There and back again: the second run reads what the first one wrote.
echo
echo "\$ echo '52.1552 5.3872 43' | datumshift transform Amersfoort2008 --from global-llh --to local-llh \\"
echo "    | datumshift transform Amersfoort2008 --from local-llh --to global-llh"
echo '52.1552 5.3872 43' | "$cli" transform Amersfoort2008 --from global-llh --to local-llh |
  "$cli" transform Amersfoort2008 --from local-llh --to global-llh || failed=1

# Comments pass through; a line that is not a point is reported and marked, and the run goes on
# (exit status 1).
echo
echo "\$ printf '# Amersfoort\\n52.1552 5.3872 43\\nnot a point\\n' | datumshift transform Amersfoort2008 --from global-llh --to local-xyz"
status=0
printf '# Amersfoort\n52.1552 5.3872 43\nnot a point\n' |
  "$cli" transform Amersfoort2008 --from global-llh --to local-xyz || status=$?
echo "(exit status $status)"
[ "$status" -eq 1 ] || failed=1

exit "$failed"
