#!/usr/bin/env bash
# Times our SNMP walk against net-snmp's snmpbulkwalk (-v2c -Cr20 -On) over one snmpsimd agent
# serving the printer recordings, and counts our request/response exchanges.
#
# Usage:   scripts/bench-snmp.sh [BUILD_DIR] [COMMUNITY] [ROOT]
#          (defaults: build-snmp, the largest recording, 1.3.6.1)
# Prints:  values, exchanges, best-of-5 times of both clients and their ratio (ours / theirs).
# Our time is the walk measured inside the process; snmpbulkwalk's is its wall time with MIB
# loading turned off (-m ''), the closest comparable figure.
set -euo pipefail
radice_sorgenti="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice_sorgenti/build-snmp}"
stampanti="$radice_sorgenti/../shared/printers"
[ -d "$stampanti" ] || { echo "bench-snmp.sh: $stampanti assente" >&2; exit 2; }
community="${2:-$(basename "$(wc -l "$stampanti"/*.snmprec | grep -v ' total$' | sort -n | tail -n 1 | awk '{print $2}')" .snmprec)}"
oid="${3:-1.3.6.1}"
cmake --build "$build" --target lettore_test >/dev/null

porta=$((20000 + RANDOM % 20000))
pid="$("$stampanti/serve.sh" "127.0.0.1:$porta" 2>/dev/null)"
trap 'kill "$pid" 2>/dev/null || true' EXIT

nostro() {
  LETTORE_BANCO_PORTA="$porta" LETTORE_BANCO_COMMUNITY="$community" LETTORE_BANCO_RADICE="$oid" \
    "$build/lettore_test" --gtest_also_run_disabled_tests --gtest_filter='BancoReale.DISABLED_Percorso' |
    grep -E '^valori '
}
loro() {
  local inizio fine
  inizio=$(date +%s%N)
  snmpbulkwalk -m '' -v2c -Cr20 -On -c "$community" "127.0.0.1:$porta" "$oid" >/tmp/bench-snmp-loro.txt
  fine=$(date +%s%N)
  echo "scale=1; ($fine - $inizio) / 1000000" | bc
}
nostro >/dev/null; loro >/dev/null   # the agent indexes the recording on first use
migliore_nostro=""; migliore_loro=""; riga=""
for _ in 1 2 3 4 5; do
  riga="$(nostro)"
  t="$(awk '{print $6}' <<<"$riga")"
  if [ -z "$migliore_nostro" ] || (( $(echo "$t < $migliore_nostro" | bc) )); then migliore_nostro="$t"; fi
  t="$(loro)"
  if [ -z "$migliore_loro" ] || (( $(echo "$t < $migliore_loro" | bc) )); then migliore_loro="$t"; fi
done
valori="$(awk '{print $2}' <<<"$riga")"
scambi="$(awk '{print $4}' <<<"$riga")"
loro_valori="$(grep '^\.' /tmp/bench-snmp-loro.txt | grep -vc ' = No more variables' || true)"
echo "registrazione: $community, radice $oid"
echo "valori: nostri $valori, snmpbulkwalk $loro_valori"
echo "scambi: $scambi (ceil(valori/20)+1 = $(( (valori + 19) / 20 + 1 )))"
echo "tempo migliore su 5: nostro ${migliore_nostro} ms, snmpbulkwalk ${migliore_loro} ms"
echo "rapporto: $(echo "scale=2; $migliore_nostro / $migliore_loro" | bc)"
