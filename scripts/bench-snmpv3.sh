#!/usr/bin/env bash
# SNMPv3 figures: our walk over authPriv (SHA-256 + AES) of the largest shared recording against
# net-snmp's snmpbulkwalk -v3 with the same credentials and agent (snmpsimd, the context name
# picking the recording), with both exchange counts; and the time of one pass-phrase expansion
# (1 MB hashed) per protocol, done once per phrase in a run.
#
# Usage:   scripts/bench-snmpv3.sh [BUILD_DIR]        (default build/dev)
# Prints:  values, exchanges, best-of-5 times of both clients and their ratio (ours / theirs),
#          then the expansion times. Our time is the walk inside the process, discovery included
#          (a fresh session each time; the keys come from the run's cache after the first);
#          snmpbulkwalk's is its wall time with MIB loading off, key derivation included.
set -euo pipefail
radice="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice/build/dev}"
stampanti="$radice/../shared/printers"
[ -d "$stampanti" ] || { echo "bench-snmpv3.sh: $stampanti assente" >&2; exit 2; }
contesto="$(basename "$(wc -l "$stampanti"/*.snmprec | grep -v ' total$' | sort -n | tail -n 1 | awk '{print $2}')" .snmprec)"
cmake --build "$build" --target lettore_test >/dev/null

lavoro=$(mktemp -d /tmp/lettore-bench-v3.XXXXXX)
pid=""
fine() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$lavoro"; }
trap fine EXIT
mkdir -p "$lavoro/dati" "$lavoro/cache"
cp "$stampanti"/*.snmprec "$lavoro/dati/"
chmod -R a+rX "$lavoro"
utente=()
if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$lavoro/cache"; utente=(--process-user=nobody --process-group=nogroup); fi
porta=$((20000 + RANDOM % 20000))
snmpsimd --data-dir="$lavoro/dati" --cache-dir="$lavoro/cache" --agent-udpv4-endpoint="127.0.0.1:$porta" \
  --v3-user=lettore --v3-auth-key=autenticazione-prova --v3-auth-proto=SHA256 \
  --v3-priv-key=cifratura-prova --v3-priv-proto=AES "${utente[@]}" >"$lavoro/snmpsimd.log" 2>&1 &
pid=$!
credenziali=(-v3 -l authPriv -u lettore -a SHA-256 -A autenticazione-prova -x AES -X cifratura-prova -n "$contesto")
for _ in $(seq 100); do
  snmpget -m '' "${credenziali[@]}" -t 1 -r 0 "127.0.0.1:$porta" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && break
  sleep 0.3
done

nostro() {
  LETTORE_BANCO_PORTA="$porta" LETTORE_BANCO_CONTESTO="$contesto" \
    "$build/lettore_test" --gtest_also_run_disabled_tests --gtest_filter='BancoReale.DISABLED_PercorsoV3' |
    grep -E '^valori '
}
loro() {
  local inizio fine
  inizio=$(date +%s%N)
  snmpbulkwalk -m '' "${credenziali[@]}" -Cr20 -On -d "127.0.0.1:$porta" 1.3.6.1 >"$lavoro/loro.txt" 2>"$lavoro/loro.debug"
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
loro_valori="$(grep '^\.' "$lavoro/loro.txt" | grep -vc ' = No more variables' || true)"
loro_scambi="$(grep -c '^Sending' "$lavoro/loro.debug" || true)"
echo "registrazione: $contesto (contesto v3), authPriv SHA-256 + AES"
echo "valori: nostri $valori, snmpbulkwalk $loro_valori"
echo "scambi: nostri $scambi, snmpbulkwalk $loro_scambi (scoperta + ceil(valori/20) + 1 = $(( (valori + 19) / 20 + 2 )))"
echo "tempo migliore su 5: nostro ${migliore_nostro} ms, snmpbulkwalk ${migliore_loro} ms"
echo "rapporto: $(echo "scale=2; $migliore_nostro / $migliore_loro" | bc)"
"$build/lettore_test" --gtest_also_run_disabled_tests --gtest_filter='BancoChiavi.DISABLED_TempoPerFrase' | grep '^espansione'
