#!/usr/bin/env bash
# Replays a fuzz target's seeds once, without new inputs: libFuzzer runs each file it is given as
# one test case and stops at the first that crashes. A target without seeds is a failure too.
#
# Usage: scripts/semi-fuzz.sh TARGET SEED-FOLDER
set -euo pipefail
bersaglio=$1
cartella=$2
shopt -s nullglob
semi=("$cartella"/*)
if ((${#semi[@]} == 0)); then
  echo "semi-fuzz.sh: nessun seme in $cartella" >&2
  exit 1
fi
exec "$bersaglio" "${semi[@]}"
