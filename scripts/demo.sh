#!/usr/bin/env bash
# Demo on one machine, no network needed: simulated printers on loopback addresses, found by
# `lettore scansiona`, shown as the console table and as the JSON reading.
#
#   127.0.0.20  mono laser            (SNMP, community public)
#   127.0.0.21  colour MFP            (SNMP, community public)
#   127.0.0.22  colour printer        (SNMP, community ufficio only)
#   127.0.0.23  network switch        (SNMP: answers, but is no printer)
#   127.0.0.24  an agent with no data (SNMP: answers nothing useful)
#   127.0.0.25  colour printer        (IPP only, on port 631: ippeveprinter, no SNMP at all)
#   127.0.0.17-19, 26-30  nothing at all
#
# Needs root on a fresh Debian 12 (it installs the packages of scripts/dipendenze.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
radice=$(pwd)

bash scripts/dipendenze.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/demo -j2 --target lettore ricevitore_prova >/dev/null
lettore="$radice/build/demo/lettore"

lavoro=$(mktemp -d /tmp/lettore-demo.XXXXXX)
pid_agente=""
pid_ricevitore=""
pid_ipp=()
fine() {
  # Last started, first stopped: socat, then the printer, then its bus.
  for ((i = ${#pid_ipp[@]} - 1; i >= 0; i--)); do
    kill "${pid_ipp[i]}" 2>/dev/null || true
    wait "${pid_ipp[i]}" 2>/dev/null || true
  done
  if [ -n "$pid_ricevitore" ]; then
    kill "$pid_ricevitore" 2>/dev/null || true
    wait "$pid_ricevitore" 2>/dev/null || true
  fi
  if [ -n "$pid_agente" ]; then
    kill "$pid_agente" 2>/dev/null || true
    wait "$pid_agente" 2>/dev/null || true
  fi
  rm -rf "$lavoro"
}
trap fine EXIT

# One snmpsimd serves every address on one port. It picks the data file by community and by
# endpoint: <md5 of the community>/<transport id>.snmprec, the transport ids numbering the
# endpoints in the order given (1.3.6.1.6.1.1.0 for the first). <community>.snmprec must exist for
# the community to be accepted; left empty it is what every other endpoint serves.
registrazioni="$radice/lettore/prova/dati/stampanti"
dati="$lavoro/dati"
md5() { printf '%s' "$1" | md5sum | cut -d' ' -f1; }
servi() {  # servi <community> <endpoint number> <recording>
  mkdir -p "$dati/$(md5 "$1")"
  cp "$registrazioni/$3.snmprec" "$dati/$(md5 "$1")/1.3.6.1.6.1.1.$2.snmprec"
}
mkdir -p "$dati" "$lavoro/cache"
servi public 0 laser-mono
servi public 1 mfp-colore
servi ufficio 2 toshiba-colore
servi public 3 switch
: >"$dati/public.snmprec"
: >"$dati/ufficio.snmprec"
chmod -R a+rX "$lavoro"

porta=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
argomenti=(--data-dir="$dati" --cache-dir="$lavoro/cache")
if [ "$(id -u)" -eq 0 ]; then
  # snmpsimd will not run as root; it drops to nobody, who must own its cache.
  chown nobody:nogroup "$lavoro/cache"
  argomenti+=(--process-user=nobody --process-group=nogroup)
fi
for ip in 127.0.0.20 127.0.0.21 127.0.0.22 127.0.0.23 127.0.0.24; do
  argomenti+=(--agent-udpv4-endpoint="$ip:$porta")
done
snmpsimd "${argomenti[@]}" >"$lavoro/snmpsimd.log" 2>&1 &
pid_agente=$!

echo "Avvio delle stampanti simulate sulla porta $porta..."
for tentativo in $(seq 60); do
  if snmpget -v2c -c public -t 1 -r 0 "127.0.0.21:$porta" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; then
    break
  fi
  if ! kill -0 "$pid_agente" 2>/dev/null || [ "$tentativo" -eq 60 ]; then
    echo "snmpsimd non risponde:" >&2
    tail -20 "$lavoro/snmpsimd.log" >&2
    exit 1
  fi
  sleep 0.5
done

# The IPP-only printer: ippeveprinter (an IPP Everywhere printer) with the counters, supplies and
# trays of a colour printer (lettore/prova/dati/ipp/colore.conf). It listens on 127.0.0.1 and ::1
# only, on a port of its own; socat shows it on port 631 of its demo address, where the scan looks
# for IPP. It will not start without a D-Bus system bus: a private one is enough.
dbus-daemon --session --address="unix:path=$lavoro/bus" --nofork --nopidfile >"$lavoro/dbus.log" 2>&1 &
pid_ipp+=($!)
for _ in $(seq 100); do [ -S "$lavoro/bus" ] && break; sleep 0.05; done
porta_ipp=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$lavoro/bus" ippeveprinter -n localhost -p "$porta_ipp" -r off \
  -a "$radice/lettore/prova/dati/ipp/colore.conf" -l "Ufficio 2" "Stampante IPP" \
  >"$lavoro/ippeveprinter.log" 2>&1 &
pid_ipp+=($!)
for tentativo in $(seq 200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$porta_ipp") 2>/dev/null && break
  if [ "$tentativo" -eq 200 ]; then
    echo "ippeveprinter non risponde:" >&2
    tail -20 "$lavoro/ippeveprinter.log" >&2
    exit 1
  fi
  sleep 0.1
done
socat TCP-LISTEN:631,bind=127.0.0.25,reuseaddr,fork "TCP:127.0.0.1:$porta_ipp" \
  >"$lavoro/socat.log" 2>&1 &
pid_ipp+=($!)
for tentativo in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.25/631) 2>/dev/null && break
  if [ "$tentativo" -eq 50 ]; then
    echo "socat non ascolta su 127.0.0.25:631:" >&2
    tail -20 "$lavoro/socat.log" >&2
    exit 1
  fi
  sleep 0.1
done

echo
echo "\$ lettore scansiona --rete 127.0.0.16/28 --community public,ufficio --porta $porta --json lettura.json"
"$lettore" scansiona --rete 127.0.0.16/28 --community public,ufficio --porta "$porta" \
  --json "$lavoro/lettura.json"
echo
echo "\$ cat lettura.json"
cat "$lavoro/lettura.json"
echo

# Delivery: the scheduled run against a local test receiver. The configuration scans only the
# loopback printers above and sends to plain http on 127.0.0.1, which the address check accepts.
mkdir -p "$lavoro/ricevitore" "$lavoro/dati-lettore"
"$radice/build/demo/ricevitore_prova" --cartella "$lavoro/ricevitore" >"$lavoro/ricevitore.porta" &
pid_ricevitore=$!
for tentativo in $(seq 50); do
  [ -s "$lavoro/ricevitore.porta" ] && break
  sleep 0.1
done
porta_ricevitore=$(head -1 "$lavoro/ricevitore.porta")
config="$lavoro/dati-lettore/lettore.json"
cat >"$config" <<JSON
{
  "reti": ["127.0.0.16/28"],
  "community": ["public", "ufficio"],
  "porta": $porta,
  "invio": {
    "indirizzo": "http://127.0.0.1:$porta_ricevitore",
    "chiave": "qr_demo0000000000000000000000000000000000000"
  }
}
JSON
echo
echo "\$ lettore esegui --config $config"
"$lettore" esegui --config "$config"
echo "(codice di uscita $?, nessun messaggio: è la lettura pianificata)"
echo
echo "\$ ls $lavoro/dati-lettore/letture $lavoro/dati-lettore/coda"
ls "$lavoro/dati-lettore/letture" "$lavoro/dati-lettore/coda"
echo
echo "Richieste viste dal ricevitore (numero, metodo, percorso, byte, connessione):"
cat "$lavoro/ricevitore/richieste.txt"
echo
echo "\$ lettore stato --config $config"
"$lettore" stato --config "$config"
