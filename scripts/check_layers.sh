#!/usr/bin/env bash
# Checks that every include in src/ points down the layers of the library:
#   os  <  core, geodesy  <  formats/<format>  <  datums/common  <  datums/<family>  <  api
# A folder may include its own files, the public header and anything in a lower layer; a format
# or a datum family may not include a sibling (datums/common holds what the families share), except
# that formats/geotiff fills the nested offset-grid model of formats/ntv2. Prints each include that breaks this and fails.
set -euo pipefail
cd "$(dirname "$0")/../src"

allowed() {  # allowed FROM_FOLDER INCLUDED_PATH
  local from=$1 inc=$2
  case $inc in
    datumshift/*) return 0 ;;
  esac
  local to=${inc%/*}
  # The vector kernels are a room of the geodesy layer.
  [ "$to" = geodesy/vector ] && to=geodesy
  [ "$from" = geodesy/vector ] && from=geodesy
  [ "$to" = "$from" ] && return 0
  case $from in
    os) return 1 ;;
    core | geodesy) [[ $to == os ]] ;;
    formats/geotiff) [[ $to == os || $to == core || $to == geodesy || $to == formats/ntv2 ]] ;;
    formats/*) [[ $to == os || $to == core || $to == geodesy ]] ;;
    datums/common) [[ $to == os || $to == core || $to == geodesy || $to == formats/* ]] ;;
    datums/*) [[ $to == os || $to == core || $to == geodesy || $to == formats/* || $to == datums/common ]] ;;
    api) [[ $to != api ]] ;;
    *) return 1 ;;
  esac
}

bad=0
while IFS= read -r file; do
  from=$(dirname "$file")
  from=${from#./}
  while IFS= read -r inc; do
    if ! allowed "$from" "$inc"; then
      echo "layering: src/$file includes \"$inc\" (a $from file may not)"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort)
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "layering: every include in src/ points down"
