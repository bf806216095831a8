#!/usr/bin/env bash
# Times one IPP exchange of ours (Get-Printer-Attributes of what a reading uses, the whole reading:
# connection, request, answer, record) against ipptool sending the same request to the same real
# IPP printer (ippeveprinter with the counters, supplies and trays of a colour printer, as the demo
# shows it: lettore/prova/dati/ipp/colore.conf), two ways:
#  - inside each process: ours one exchange after another in the test program, each on a new
#    connection as a reading makes it; ipptool's per exchange inside its process too (see below),
#    over one connection it keeps open, which favours it;
#  - on equal terms, a new connection per exchange for both: one whole process per exchange, ipptool
#    against banco_ipp (one reading as a program of ours), start-up and exit included for both.
# Then where our exchange's time goes: the connection alone, the request's encoding, the exchange
# without the record, the answer's decoding, the record, each timed on its own.
# Then the same printer over TLS only (socat with a self-signed certificate in front of it, TLS 1.2:
# ipptool over GnuTLS cannot read an OpenSSL TLS 1.3 server): one whole process per reading for
# both, banco_ipp (which tries plain first, as every reading does, and is refused) against
# ipptool with ipps://, and where our time goes: connection, plain attempt, handshake, exchange,
# decoding, record.
#
# Usage:   scripts/bench-ipp.sh [BUILD_DIR] [RUNS]      (defaults: build/debug, 20)
# Prints:  median and best of RUNS exchanges of each client both ways, the ratio of the medians
#          (ours / ipptool's) of each way, and the median and best of each part of ours.
# Needs:   ippeveprinter, ipptool (cups-ipp-utils), dbus-daemon, socat, openssl.
set -euo pipefail
radice="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice/build/debug}"
volte="${2:-20}"
for p in ippeveprinter ipptool dbus-daemon bc socat openssl; do
  command -v "$p" >/dev/null || { echo "bench-ipp.sh: $p non installato" >&2; exit 2; }
done
cmake --build "$build" --target lettore_test banco_ipp >/dev/null

lavoro="$(mktemp -d -t lettore-bench-ipp.XXXXXX)"
pids=()
fine() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$lavoro"
}
trap fine EXIT

cat >"$lavoro/lettura.test" <<'TEST'
{
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  VERSION 2.0
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-make-and-model,printer-device-id,printer-name,printer-location,printer-info,printer-up-time,printer-state,printer-state-reasons,printer-impressions-completed,printer-impressions-completed-col,printer-supply,printer-supply-description,printer-alert,printer-alert-description,printer-input-tray,printer-uri-supported
  STATUS successful-ok
}
TEST

dbus-daemon --session --address="unix:path=$lavoro/bus" --nofork >"$lavoro/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$lavoro/bus" ] && break; sleep 0.05; done
porta=$((20000 + RANDOM % 20000))
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$lavoro/bus" ippeveprinter -n localhost -p "$porta" -r off \
  -a "$radice/lettore/prova/dati/ipp/colore.conf" -l "Ufficio 2" "Stampante prova" >"$lavoro/ippeveprinter.log" 2>&1 &
pids+=($!)
uri="ipp://127.0.0.1:$porta/ipp/print"
for _ in $(seq 200); do ipptool -T 1 "$uri" "$lavoro/lettura.test" >/dev/null 2>&1 && break; sleep 0.1; done

banco() {
  LETTORE_BANCO_PORTA="${2:-$porta}" LETTORE_BANCO_VOLTE="$volte" "$build/lettore_test" \
    --gtest_also_run_disabled_tests --gtest_filter="BancoIppReale.DISABLED_$1"
}
nostro="$(banco Scambio | grep '^scambi ')"
fasi="$(banco Fasi | grep '^fase ')"

# ipptool's own time per exchange: one process sending the request VOLTE+1 times (one test file
# with that many copies of the test, over one kept-alive connection) minus one process sending it
# once, divided by VOLTE; start-up, connection and exit cancel out. Five rounds, the median.
for _ in $(seq "$volte"); do sed -n '/^{/,/^}/p' "$lavoro/lettura.test"; done >"$lavoro/ripetute.test"
cat "$lavoro/lettura.test" >>"$lavoro/ripetute.test"
ms() {
  local inizio fine
  inizio=$(date +%s%N)
  ipptool -T 5 "$uri" "$1" >/dev/null
  fine=$(date +%s%N)
  echo "scale=3; ($fine - $inizio) / 1000000" | bc
}
mediana() { sort -n | awk '{v[NR]=$1} END {printf "%.3f\n", v[int((NR+1)/2)]}'; }
minimo() { sort -n | awk 'NR == 1 {printf "%.3f\n", $1}'; }
rapporto() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
per_scambio=()
for _ in 1 2 3 4 5; do
  uno="$(ms "$lavoro/lettura.test")"
  molti="$(ms "$lavoro/ripetute.test")"
  per_scambio+=("$(echo "scale=3; ($molti - $uno) / $volte" | bc)")
done
loro_mediana="$(printf '%s\n' "${per_scambio[@]}" | mediana)"
loro_minimo="$(printf '%s\n' "${per_scambio[@]}" | minimo)"
nostro_mediana="$(awk '{print $4}' <<<"$nostro")"
nostro_minimo="$(awk '{print $6}' <<<"$nostro")"

# On equal terms: one whole process per exchange, each with its own connection, timed from the
# shell (EPOCHREALTIME: no process of its own for the clock). The two alternate, so that a machine
# that gets busier part-way weighs on both alike.
processo() {
  local inizio fine
  inizio=$EPOCHREALTIME
  "$@" >/dev/null
  fine=$EPOCHREALTIME
  echo "scale=3; (${fine/./} - ${inizio/./}) / 1000" | bc
}
# VOLTE processes of each against port $1, ipptool at URI $2: the median and best of ours
# (n_mediana, n_minimo) and of ipptool's (l_mediana, l_minimo).
alla_pari() {
  local nostri=() loro=()
  for _ in $(seq "$volte"); do
    nostri+=("$(processo "$build/banco_ipp" 127.0.0.1 "$1")")
    loro+=("$(processo ipptool -T 5 "$2" "$lavoro/lettura.test")")
  done
  n_mediana="$(printf '%s\n' "${nostri[@]}" | mediana)"
  n_minimo="$(printf '%s\n' "${nostri[@]}" | minimo)"
  l_mediana="$(printf '%s\n' "${loro[@]}" | mediana)"
  l_minimo="$(printf '%s\n' "${loro[@]}" | minimo)"
}
fasi_leggibili() {
  sed 's/^fase /  /; s/: mediana_ms \([0-9.]*\) minimo_ms \([0-9.]*\)/: mediana \1 ms, migliore \2 ms/'
}
alla_pari "$porta" "$uri"

echo "scambi: $volte per client e per modo, stampante ippeveprinter su 127.0.0.1:$porta"
echo "nel processo:"
echo "  nostro:  mediana $nostro_mediana ms, migliore $nostro_minimo ms (una connessione nuova per scambio)"
echo "  ipptool: mediana $loro_mediana ms, migliore $loro_minimo ms (per scambio, su una connessione tenuta aperta)"
echo "  rapporto delle mediane (nostro / ipptool): $(rapporto "$nostro_mediana" "$loro_mediana")"
echo "alla pari, un processo e una connessione nuova per scambio:"
echo "  nostro (banco_ipp): mediana $n_mediana ms, migliore $n_minimo ms"
echo "  ipptool:            mediana $l_mediana ms, migliore $l_minimo ms"
echo "  rapporto delle mediane (nostro / ipptool): $(rapporto "$n_mediana" "$l_mediana")"
echo "dove va il tempo del nostro scambio (ogni parte misurata da sola):"
fasi_leggibili <<<"$fasi"

# Over TLS. RSA 2048, as printers' own certificates mostly are.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$lavoro/chiave.pem" -out "$lavoro/cert.pem" \
  -days 2 -subj /CN=stampante-prova >/dev/null 2>&1
porta_tls=$((20000 + RANDOM % 20000))
while [ "$porta_tls" = "$porta" ]; do porta_tls=$((20000 + RANDOM % 20000)); done
socat "OPENSSL-LISTEN:$porta_tls,bind=127.0.0.1,reuseaddr,fork,cert=$lavoro/cert.pem,key=$lavoro/chiave.pem,verify=0,max-version=TLS1.2" \
  "TCP:127.0.0.1:$porta" >"$lavoro/socat.log" 2>&1 &
pids+=($!)
uri_tls="ipps://127.0.0.1:$porta_tls/ipp/print"
for _ in $(seq 200); do ipptool -T 1 "$uri_tls" "$lavoro/lettura.test" >/dev/null 2>&1 && break; sleep 0.1; done
"$build/banco_ipp" 127.0.0.1 "$porta_tls" || { echo "bench-ipp.sh: lettura su TLS non riuscita" >&2; exit 1; }
fasi_tls="$(banco FasiTls "$porta_tls" | grep '^fase ')"
alla_pari "$porta_tls" "$uri_tls"
echo "su TLS (socat TLS 1.2, RSA 2048, davanti alla stessa stampante su 127.0.0.1:$porta_tls), un processo e una connessione nuova per lettura:"
echo "  nostro (banco_ipp, prima in chiaro come ogni lettura): mediana $n_mediana ms, migliore $n_minimo ms"
echo "  ipptool ipps://:                                       mediana $l_mediana ms, migliore $l_minimo ms"
echo "  rapporto delle mediane (nostro / ipptool): $(rapporto "$n_mediana" "$l_mediana")"
echo "dove va il tempo della nostra lettura su TLS (ogni parte misurata da sola; lo scambio intero"
echo "comprende il tentativo in chiaro, la connessione con la negoziazione, richiesta, risposta e decodifica):"
fasi_leggibili <<<"$fasi_tls"
