#!/usr/bin/env bash
# Demo on one machine, no network needed: simulated printers on loopback addresses, found by
# `lettore scansiona`, shown as the console table and as the JSON reading; then three scheduled
# runs, sent to a test receiver, and the site report made from what they saved.
#
#   127.0.0.20  mono laser            (SNMP, community public)
#   127.0.0.21  colour MFP            (SNMP, community public)
#   127.0.0.22  colour printer        (SNMP, community ufficio only)
#   127.0.0.23  network switch        (SNMP: answers, but is no printer)
#   127.0.0.24  an agent with no data (SNMP: answers nothing useful)
#   127.0.0.25  colour printer        (IPP only, on port 631: ippeveprinter, no SNMP at all)
#   127.0.0.26  colour printer        (IPP over TLS only, on port 631: a self-signed certificate)
#   127.0.0.17-19, 27-30  nothing at all
#
# The report's page, JSON and CSV stay in build/demo/rapporto/ (the rest goes with the demo).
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

# attendi <ip> <port> <what> <log>: until a TCP connection to ip:port succeeds, for 10 s at most.
attendi() {
  for tentativo in $(seq 100); do
    (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0
    if [ "$tentativo" -eq 100 ]; then
      echo "$3 non risponde su $1:$2:" >&2
      tail -20 "$4" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# The IPP printers: ippeveprinter (an IPP Everywhere printer) with the counters, supplies and
# trays of a colour printer (lettore/prova/dati/ipp/colore.conf). It listens on 127.0.0.1 and ::1
# only, on a port of its own; socat shows it on port 631 of its demo address, where the scan looks
# for IPP. It will not start without a D-Bus system bus: a private one is enough.
dbus-daemon --session --address="unix:path=$lavoro/bus" --nofork --nopidfile >"$lavoro/dbus.log" 2>&1 &
pid_ipp+=($!)
for _ in $(seq 100); do [ -S "$lavoro/bus" ] && break; sleep 0.05; done
porta_libera() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
stampante_ipp() {  # stampante_ipp <port> <attributes> <location> <name>
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$lavoro/bus" ippeveprinter -n localhost -p "$1" -r off \
    -a "$2" -l "$3" "$4" >"$lavoro/ippeveprinter-$1.log" 2>&1 &
  pid_ipp+=($!)
  attendi 127.0.0.1 "$1" ippeveprinter "$lavoro/ippeveprinter-$1.log"
}
porta_ipp=$(porta_libera)
stampante_ipp "$porta_ipp" "$radice/lettore/prova/dati/ipp/colore.conf" "Ufficio 2" "Stampante IPP"
socat TCP-LISTEN:631,bind=127.0.0.25,reuseaddr,fork "TCP:127.0.0.1:$porta_ipp" \
  >"$lavoro/socat.log" 2>&1 &
pid_ipp+=($!)
attendi 127.0.0.25 631 socat "$lavoro/socat.log"

# The TLS-only printer: another colour printer (its own serial and counters) behind socat with a
# self-signed certificate, as a hardened printer speaks on port 631: a plain request gets the
# connection reset, and the reading is made again over TLS. TLS 1.2 at most, so that ipptool
# (GnuTLS) can read it too.
sed -e 's/Laser 500 Color/Laser 700 Color/g' -e 's/FB500C0042/FB700C0077/' \
  -e 's/48213/91520/' -e 's/40107/70210/' -e 's/8106/21310/' \
  "$radice/lettore/prova/dati/ipp/colore.conf" >"$lavoro/colore-tls.conf"
porta_ipps=$(porta_libera)
stampante_ipp "$porta_ipps" "$lavoro/colore-tls.conf" "Direzione" "Stampante IPPS"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$lavoro/chiave.pem" -out "$lavoro/cert.pem" \
  -days 2 -subj /CN=stampante-ipps >/dev/null 2>&1
socat "OPENSSL-LISTEN:631,bind=127.0.0.26,reuseaddr,fork,cert=$lavoro/cert.pem,key=$lavoro/chiave.pem,verify=0,openssl-max-proto-version=TLS1.2" \
  "TCP:127.0.0.1:$porta_ipps" >"$lavoro/socat-tls.log" 2>&1 &
pid_ipp+=($!)
attendi 127.0.0.26 631 "socat (TLS)" "$lavoro/socat-tls.log"
impronta=$(openssl x509 -in "$lavoro/cert.pem" -pubkey -noout | openssl pkey -pubin -outform DER |
  sha256sum | cut -d' ' -f1)

echo
echo "\$ lettore scansiona --rete 127.0.0.16/28 --community public,ufficio --porta $porta --json lettura.json"
"$lettore" scansiona --rete 127.0.0.16/28 --community public,ufficio --porta "$porta" \
  --json "$lavoro/lettura.json"
echo
echo "\$ cat lettura.json"
cat "$lavoro/lettura.json"
echo
echo "La stampante solo TLS (127.0.0.26) è letta su IPPS; «certificato» è l'impronta SHA-256 della"
echo "chiave pubblica del suo certificato, la stessa che dà openssl ($impronta):"
echo "\$ grep -A1 '\"protocollo\": \"ipps\"' lettura.json"
grep -A1 '"protocollo": "ipps"' "$lavoro/lettura.json"
echo

# Delivery: the scheduled run against a local test receiver. The configuration scans only the
# loopback printers above and sends to plain http on 127.0.0.1, which the address check accepts.
# The receiver also offers settings for the site: after its send run, esegui asks for them once
# and keeps them in remota.json, for the runs that follow.
mkdir -p "$lavoro/ricevitore" "$lavoro/dati-lettore"
cat >"$lavoro/impostazioni-sito.json" <<JSON
{"attesa_ms": 2000, "community": ["public", "ufficio"], "versione_futura": 2}
JSON
"$radice/build/demo/ricevitore_prova" --cartella "$lavoro/ricevitore" \
  --configurazione "$lavoro/impostazioni-sito.json" >"$lavoro/ricevitore.porta" &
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
# Three scheduled runs a little apart, the simulated printers printing between them: each run adds
# to the counters of their (copied) recordings, which snmpsimd reads again when a file changes.
cresci() {  # cresci <recording> <pages> <oid>...: adds pages to the counters at those OIDs
  local file="$dati/$1" pagine=$2
  shift 2
  for oid in "$@"; do
    awk -F'|' -v oid="$oid" -v n="$pagine" 'BEGIN { OFS = "|" } $1 == oid { $3 += n } 1' \
      "$file" >"$file.nuovo"
    mv "$file.nuovo" "$file"
  done
  chmod a+r "$file"
}
laser="$(md5 public)/1.3.6.1.6.1.1.0.snmprec"
mfp="$(md5 public)/1.3.6.1.6.1.1.1.snmprec"
toshiba="$(md5 ufficio)/1.3.6.1.6.1.1.2.snmprec"
for giro in 1 2 3; do
  if [ "$giro" -gt 1 ]; then
    sleep 1  # snmpsimd sees a change by the file's time, in whole seconds
    cresci "$laser" $((giro * 40)) 1.3.6.1.2.1.43.10.2.1.4.1.1 1.3.6.1.4.1.1347.42.3.1.1.1.1.1
    cresci "$mfp" $((giro * 75)) 1.3.6.1.2.1.43.10.2.1.4.1.1
    cresci "$toshiba" $((giro * 12)) 1.3.6.1.2.1.43.10.2.1.4.1.1
    cresci "$toshiba" $((giro * 8)) 1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.3  # black
    cresci "$toshiba" $((giro * 4)) 1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.1  # colour
    sleep 1
  fi
  echo
  echo "\$ lettore esegui --config $config"
  "$lettore" esegui --config "$config"
  echo "(codice di uscita $?, nessun messaggio: è la lettura pianificata)"
done
echo
echo "\$ ls $lavoro/dati-lettore/letture $lavoro/dati-lettore/coda"
ls "$lavoro/dati-lettore/letture" "$lavoro/dati-lettore/coda"
echo
echo "Richieste viste dal ricevitore (numero, metodo, percorso, byte, connessione):"
cat "$lavoro/ricevitore/richieste.txt"
echo
echo "\$ cat $lavoro/dati-lettore/lettore.log"
cat "$lavoro/dati-lettore/lettore.log"
echo
echo "\$ cat $lavoro/dati-lettore/remota.json"
cat "$lavoro/dati-lettore/remota.json"
echo
echo "\$ lettore stato --config $config"
"$lettore" stato --config "$config"
echo
echo "\$ cat $lavoro/dati-lettore/certificati.json"
cat "$lavoro/dati-lettore/certificati.json"

# The site report of the saved readings. It stays in build/demo/rapporto/ after the demo.
rapporto="$radice/build/demo/rapporto"
mkdir -p "$rapporto"
echo
echo "\$ lettore rapporto --config $config --file $rapporto/rapporto.html --json $rapporto/rapporto.json --csv $rapporto/rapporto.csv"
"$lettore" rapporto --config "$config" --file "$rapporto/rapporto.html" \
  --json "$rapporto/rapporto.json" --csv "$rapporto/rapporto.csv"
echo
echo "\$ cat $rapporto/rapporto.csv"
cat "$rapporto/rapporto.csv"
echo
echo "La pagina resta in $rapporto/rapporto.html (si apre in qualunque browser, anche senza rete)."
