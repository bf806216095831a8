#!/usr/bin/env bash
# Times one IPP exchange of ours (Get-Printer-Attributes of what a reading uses, the whole reading:
# connection, request, answer, record) against ipptool sending the same request to the same real
# IPP printer (ippeveprinter with the counters, supplies and trays of a colour printer).
#
# Usage:   scripts/bench-ipp.sh [BUILD_DIR] [RUNS]      (defaults: build/debug, 20)
# Prints:  median and best of RUNS exchanges of each client and the ratio of the medians
#          (ours / ipptool's).
# Ours is measured inside the process, one exchange after another; ipptool's is the wall time of
# one `ipptool -T 5` process per exchange minus that of the same process making no request (an
# ipptool test file with no test), so that its start-up and exit are not counted against it.
# Needs:   ippeveprinter, ipptool (cups-ipp-utils), dbus-daemon.
set -euo pipefail
radice="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice/build/debug}"
volte="${2:-20}"
for p in ippeveprinter ipptool dbus-daemon bc; do
  command -v "$p" >/dev/null || { echo "bench-ipp.sh: $p non installato" >&2; exit 2; }
done
cmake --build "$build" --target lettore_test >/dev/null

lavoro="$(mktemp -d -t lettore-bench-ipp.XXXXXX)"
pids=()
fine() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$lavoro"
}
trap fine EXIT

cat >"$lavoro/attributi.conf" <<'ATTR'
ATTR text printer-make-and-model "Fabbrica Laser 500 Color"
ATTR text printer-device-id "MFG:Fabbrica;MDL:Laser 500 Color;CMD:PWG,URF;SN:FB500C0042;"
ATTR integer printer-impressions-completed 48213
ATTR collection printer-impressions-completed-col {MEMBER integer monochrome 40107 MEMBER integer full-color 8106}
ATTR octetString printer-supply "index=1;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=62;colorantname=black;","index=2;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=18;colorantname=cyan;","index=3;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=-3;colorantname=magenta;","index=4;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;level=0;colorantname=yellow;","index=5;class=receptacleThatIsFilled;type=wasteToner;unit=percent;maxcapacity=100;level=-2;colorantname=unknown;"
ATTR text printer-supply-description "Black Toner","Cyan Toner","Magenta Toner","Yellow Toner","Toner Collection Unit"
ATTR octetString printer-input-tray "type=sheetFeedManual;mediafeed=0;mediaxfeed=0;maxcapacity=100;level=-2;status=0;name=Tray 1;","type=sheetFeedAutoRemovableTray;mediafeed=0;mediaxfeed=0;maxcapacity=500;level=250;status=0;name=Tray 2;"
ATTR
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
: >"$lavoro/vuoto.test"

dbus-daemon --session --address="unix:path=$lavoro/bus" --nofork >"$lavoro/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$lavoro/bus" ] && break; sleep 0.05; done
porta=$((20000 + RANDOM % 20000))
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$lavoro/bus" ippeveprinter -n localhost -p "$porta" -r off \
  -a "$lavoro/attributi.conf" -l "Ufficio 2" "Stampante prova" >"$lavoro/ippeveprinter.log" 2>&1 &
pids+=($!)
uri="ipp://127.0.0.1:$porta/ipp/print"
for _ in $(seq 200); do ipptool -T 1 "$uri" "$lavoro/vuoto.test" >/dev/null 2>&1 && \
  ipptool -T 1 "$uri" "$lavoro/lettura.test" >/dev/null 2>&1 && break; sleep 0.1; done

nostro="$(LETTORE_BANCO_PORTA="$porta" LETTORE_BANCO_VOLTE="$volte" "$build/lettore_test" \
  --gtest_also_run_disabled_tests --gtest_filter='BancoIppReale.DISABLED_Scambio' | grep '^scambi ')"

# Wall time in ms of one ipptool process with the given test file.
tempo() {
  local inizio fine
  inizio=$(date +%s%N)
  ipptool -T 5 "$uri" "$1" >/dev/null
  fine=$(date +%s%N)
  echo "scale=3; ($fine - $inizio) / 1000000" | bc
}
mediana() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
minimo() { sort -n | head -n 1; }
pieni=(); vuoti=()
for _ in $(seq "$volte"); do
  pieni+=("$(tempo "$lavoro/lettura.test")")
  vuoti+=("$(tempo "$lavoro/vuoto.test")")
done
m_pieno="$(printf '%s\n' "${pieni[@]}" | mediana)"
m_vuoto="$(printf '%s\n' "${vuoti[@]}" | mediana)"
b_pieno="$(printf '%s\n' "${pieni[@]}" | minimo)"
b_vuoto="$(printf '%s\n' "${vuoti[@]}" | minimo)"
loro_mediana="$(echo "scale=3; $m_pieno - $m_vuoto" | bc)"
loro_minimo="$(echo "scale=3; $b_pieno - $b_vuoto" | bc)"
nostro_mediana="$(awk '{print $4}' <<<"$nostro")"
nostro_minimo="$(awk '{print $6}' <<<"$nostro")"
echo "scambi: $volte per client, stampante ippeveprinter su 127.0.0.1:$porta"
echo "nostro:  mediana $nostro_mediana ms, migliore $nostro_minimo ms (nel processo)"
echo "ipptool: mediana $loro_mediana ms, migliore $loro_minimo ms (processo $m_pieno ms meno avvio $m_vuoto ms)"
echo "rapporto delle mediane (nostro / ipptool): $(echo "scale=2; $nostro_mediana / $loro_mediana" | bc)"
