#!/usr/bin/env bash
# Builds the fuzz targets through CMake (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; every fuzz/<nome>_fuzz.cpp linked against the program's library) and
# runs every target, or the one named, for the given number of seconds, all at once (one process
# each), each starting from its seeds in fuzz/semi/<nome>/.
#
# Usage:   scripts/fuzz.sh [SECONDS] [NAME]     (default 60 seconds, every target; NAME: ber, ipp...)
# Prints:  executions and findings of each target, then the totals `esecuzioni: N` and
#          `scoperte: N`; exit code non-zero on any finding or failure.
# Needs:   clang-16 and libclang-rt-16-dev (scripts/dipendenze.sh fuzz, run by this script).
#          FUZZ_BUILD names the build folder (default build/fuzz), FUZZ_LAVORO the work folder.
set -euo pipefail
secondi="${1:-60}"
solo="${2:-}"
radice="$(cd "$(dirname "$0")/.." && pwd)"
bash "$radice/scripts/dipendenze.sh" fuzz
clang="$(command -v clang++-16 || true)"
if [ -z "$clang" ]; then
  echo "fuzz.sh: clang++-16 non trovato (scripts/dipendenze.sh fuzz)" >&2
  exit 2
fi
build="${FUZZ_BUILD:-$radice/build/fuzz}"
cmake -S "$radice" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$clang" \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DLETTORE_FUZZ=ON >/dev/null
bersagli=()
for sorgente in "$radice"/fuzz/*_fuzz.cpp; do
  nome="$(basename "$sorgente" _fuzz.cpp)"
  if [ -z "$solo" ] || [ "$solo" = "$nome" ]; then bersagli+=("$nome"); fi
done
if ((${#bersagli[@]} == 0)); then
  echo "fuzz.sh: nessun bersaglio \"$solo\" in fuzz/" >&2
  exit 2
fi
cmake --build "$build" -j"${LETTORE_LAVORI:-2}" --target "${bersagli[@]/%/_fuzz}"

lavoro="${FUZZ_LAVORO:-$(mktemp -d -t lettore-fuzz.XXXXXX)}"
declare -A processi
for nome in "${bersagli[@]}"; do
  mkdir -p "$lavoro/$nome/corpus" "$lavoro/$nome/scoperte"
  cp "$radice/fuzz/semi/$nome"/* "$lavoro/$nome/corpus/"
  "$build/${nome}_fuzz" -max_total_time="$secondi" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$lavoro/$nome/scoperte/" "$lavoro/$nome/corpus" >"$lavoro/$nome/fuzz.log" 2>&1 &
  processi[$nome]=$!
done

totale_esecuzioni=0
totale_scoperte=0
esito=0
for nome in "${bersagli[@]}"; do
  rc=0
  wait "${processi[$nome]}" || rc=$?
  registro="$lavoro/$nome/fuzz.log"
  esecuzioni="$(grep -oE 'Done [0-9]+ runs' "$registro" | grep -oE '[0-9]+' | tail -n 1 || true)"
  if [ -z "$esecuzioni" ]; then
    esecuzioni="$(grep -oE '^#[0-9]+' "$registro" | tail -n 1 | tr -d '#' || true)"
  fi
  scoperte="$(find "$lavoro/$nome/scoperte" -type f | wc -l)"
  echo "$nome: esecuzioni ${esecuzioni:-0}, scoperte $scoperte, uscita $rc (registro $registro)"
  totale_esecuzioni=$((totale_esecuzioni + ${esecuzioni:-0}))
  totale_scoperte=$((totale_scoperte + scoperte))
  if [ "$rc" -ne 0 ] || [ "$scoperte" -ne 0 ]; then esito=1; fi
done
echo "esecuzioni: $totale_esecuzioni"
echo "scoperte: $totale_scoperte (in $lavoro/*/scoperte)"
exit "$esito"
