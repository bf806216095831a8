#!/usr/bin/env bash
# Times `lettore diagnosi` against net-snmp's snmpbulkwalk (-v2c -Cr20 -On) walking the same four
# subtrees one after the other, both against one snmpsimd agent serving a printer recording.
#
# Usage:   scripts/bench-diagnosi.sh [BUILD_DIR] [COMMUNITY]
#          (defaults: build/bench-diagnosi, configured as Release when missing; the largest
#          recording of ../shared/printers)
# Prints:  the values each side found, the best-of-5 wall times of both (whole processes) and
#          their ratio (ours / theirs).
set -euo pipefail
radice_sorgenti="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice_sorgenti/build/bench-diagnosi}"
stampanti="$radice_sorgenti/../shared/printers"
[ -d "$stampanti" ] || { echo "bench-diagnosi.sh: $stampanti assente" >&2; exit 2; }
community="${2:-$(basename "$(wc -l "$stampanti"/*.snmprec | grep -v ' total$' | sort -n | tail -n 1 | awk '{print $2}')" .snmprec)}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$radice_sorgenti" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target lettore -j2 >/dev/null

porta=$((20000 + RANDOM % 20000))
lavoro="$(mktemp -d -t bench-diagnosi.XXXXXX)"
pid="$("$stampanti/serve.sh" "127.0.0.1:$porta" 2>/dev/null)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$lavoro"' EXIT

# The subtrees the dump walks; the sysObjectID names the maker's branch.
oggetto="$(snmpget -m '' -v2c -On -Oqv -c "$community" "127.0.0.1:$porta" 1.3.6.1.2.1.1.2.0)"
radici="1.3.6.1.2.1.1 1.3.6.1.2.1.25.3 1.3.6.1.2.1.43"
case "$oggetto" in
  .1.3.6.1.4.1.*)
    impresa="${oggetto#.1.3.6.1.4.1.}"
    radici="$radici 1.3.6.1.4.1.${impresa%%.*}"
    ;;
esac

nostro() {
  "$build/lettore" diagnosi 127.0.0.1 --porta "$porta" --community "$community" \
    --attesa 5000 --file "$lavoro/diagnosi.txt" 2>"$lavoro/nostro.txt"
}
loro() {
  local r
  for r in $radici; do
    snmpbulkwalk -m '' -v2c -Cr20 -On -c "$community" "127.0.0.1:$porta" "$r"
  done >"$lavoro/loro.txt"
}
# Wall time of a command in milliseconds, one decimal.
tempo() {
  local inizio fine
  inizio=$(date +%s%N)
  "$@"
  fine=$(date +%s%N)
  echo "scale=1; ($fine - $inizio) / 1000000" | bc
}

nostro; loro   # the agent indexes the recording on first use
migliore_nostro=""; migliore_loro=""
for _ in 1 2 3 4 5; do
  t="$(tempo nostro)"
  if [ -z "$migliore_nostro" ] || (( $(echo "$t < $migliore_nostro" | bc) )); then migliore_nostro="$t"; fi
  t="$(tempo loro)"
  if [ -z "$migliore_loro" ] || (( $(echo "$t < $migliore_loro" | bc) )); then migliore_loro="$t"; fi
done
valori="$(sed -n 's/^Diagnosi salvata in .* (\([0-9]*\) valori)$/\1/p' "$lavoro/nostro.txt")"
loro_valori="$(grep -E '^\.1\.3\.6\.1[0-9.]* = ' "$lavoro/loro.txt" | grep -vcE ' = (No more variables|No Such)' || true)"
echo "registrazione: $community, sottoalberi $radici"
echo "valori: nostri $valori, snmpbulkwalk $loro_valori"
echo "tempo migliore su 5: lettore diagnosi ${migliore_nostro} ms, snmpbulkwalk x$(wc -w <<<"$radici") ${migliore_loro} ms"
echo "rapporto: $(echo "scale=2; $migliore_nostro / $migliore_loro" | bc)"
