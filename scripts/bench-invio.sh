#!/usr/bin/env bash
# Benchmark of delivery, outside CI:
#  1. `lettore invia` uploads 2000 queued readings of a colour MFP with supplies and alerts (taken
#     by a real `lettore esegui` from a simulated printer) to the local test receiver: readings per
#     second, CPU time, peak memory and the TCP connections the receiver saw. Targets: at least
#     300 readings per second, one connection.
#  2. `lettore esegui` end to end (scan, read, save, queue, send) over a handful of simulated
#     printers on loopback: wall and CPU time of each of a few runs.
# Exits 1 when the upload misses a target. Everything stays on 127.0.0.0/8.
#
#   bash scripts/bench-invio.sh [readings, default 2000]
set -euo pipefail
cd "$(dirname "$0")/.."
radice=$(pwd)
letture=${1:-2000}

bash scripts/dipendenze.sh
# Shares the Release build with the demo.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/demo -j2 --target lettore ricevitore_prova >/dev/null
lettore="$radice/build/demo/lettore"

lavoro=$(mktemp -d /tmp/lettore-bench-invio.XXXXXX)
pid_agente=""
pid_ricevitore=""
fine() {
  for p in $pid_agente $pid_ricevitore; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$lavoro"
}
trap fine EXIT

# Simulated printers as in the demo: one snmpsimd, one recording per loopback address.
registrazioni="$radice/lettore/prova/dati/stampanti"
dati="$lavoro/snmp"
md5() { printf '%s' "$1" | md5sum | cut -d' ' -f1; }
servi() {  # servi <endpoint number> <recording>
  mkdir -p "$dati/$(md5 public)"
  cp "$registrazioni/$2.snmprec" "$dati/$(md5 public)/1.3.6.1.6.1.1.$1.snmprec"
}
mkdir -p "$dati" "$lavoro/cache"
servi 0 laser-mono
servi 1 mfp-colore
servi 2 toshiba-colore
servi 3 switch
: >"$dati/public.snmprec"
chmod -R a+rX "$lavoro"
porta=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
argomenti=(--data-dir="$dati" --cache-dir="$lavoro/cache")
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$lavoro/cache"
  argomenti+=(--process-user=nobody --process-group=nogroup)
fi
for ip in 127.0.0.10 127.0.0.11 127.0.0.12 127.0.0.13; do
  argomenti+=(--agent-udpv4-endpoint="$ip:$porta")
done
snmpsimd "${argomenti[@]}" >"$lavoro/snmpsimd.log" 2>&1 &
pid_agente=$!
for tentativo in $(seq 60); do
  snmpget -v2c -c public -t 1 -r 0 "127.0.0.11:$porta" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && break
  if ! kill -0 "$pid_agente" 2>/dev/null || [ "$tentativo" -eq 60 ]; then
    echo "snmpsimd non risponde" >&2
    exit 1
  fi
  sleep 0.5
done

mkdir -p "$lavoro/ricevitore"
"$radice/build/demo/ricevitore_prova" --cartella "$lavoro/ricevitore" >"$lavoro/ricevitore.porta" &
pid_ricevitore=$!
for tentativo in $(seq 50); do
  [ -s "$lavoro/ricevitore.porta" ] && break
  sleep 0.1
done
ricevitore="http://127.0.0.1:$(head -1 "$lavoro/ricevitore.porta")"
chiave="qr_bench000000000000000000000000000000000000"

configura() {  # configura <file> <json of reti/indirizzi> <receiver address>
  mkdir -p "$(dirname "$1")"
  cat >"$1" <<JSON
{"id":"0123456789abcdef01234567",$2,"porta":$porta,"attesa_ms":1500,
 "invio":{"indirizzo":"$3","chiave":"$chiave"}}
JSON
}
# "/usr/bin/time" fields: wall seconds, user+system seconds, peak resident kilobytes.
misura() {  # misura <output file> <command...>
  local uscita=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$uscita" "$@"
}

# 1. One real reading of the colour MFP, queued while the receiver is unreachable (port 9 on
#    loopback refuses), then copied under distinct names into a queue of $letture.
uno="$lavoro/uno/lettore.json"
configura "$uno" '"reti":[],"indirizzi":["127.0.0.11"]' "http://127.0.0.1:9"
"$lettore" esegui --config "$uno"
campione=$(ls "$lavoro/uno/coda"/*.json.gz | head -1)
coda="$lavoro/invio/coda"
mkdir -p "$coda"
for ((i = 0; i < letture; i++)); do
  cp "$campione" "$(printf '%s/20250101T%06dZ_%032x.json.gz' "$coda" "$i" "$i")"
done
dimensione=$(stat -c %s "$campione")
json=$(gzip -dc "$campione" | wc -c)
configura "$lavoro/invio/lettore.json" '"reti":[],"indirizzi":[]' "$ricevitore"
misura "$lavoro/tempo-invia" "$lettore" invia --config "$lavoro/invio/lettore.json"
read -r parete utente sistema picco <"$lavoro/tempo-invia"
connessioni=$(cat "$lavoro/ricevitore/connessioni.txt")
restano=$(ls "$coda" | grep -c 'json.gz$' || true)
python3 - "$letture" "$parete" "$utente" "$sistema" "$picco" "$connessioni" "$dimensione" "$json" \
  "$restano" <<'PY' && obiettivo=0 || obiettivo=1
import sys
n, parete, utente, sistema, picco, conn, dim, json, restano = sys.argv[1:]
n = int(n); parete = float(parete)
print(f"\n1. invio di {n} letture (MFP a colori: {dim} byte compressi, {json} byte di JSON)")
print(f"   tempo: {parete:.2f} s, {n / max(parete, 0.01):.0f} letture/s (obiettivo >= 300)")
print(f"   CPU: {float(utente) + float(sistema):.2f} s (utente {utente}, sistema {sistema})")
print(f"   memoria di picco: {int(picco) / 1024:.1f} MiB")
print(f"   connessioni TCP viste dal ricevitore: {conn} (obiettivo 1)")
print(f"   rimaste in coda: {restano}")
sys.exit(0 if n / max(parete, 0.01) >= 300 and conn == "1" and restano == "0" else 1)
PY

# 2. The scheduled run end to end over four simulated devices (three printers, one switch) and
#    two silent addresses of the same /29.
echo
echo "2. lettore esegui, rete 127.0.0.8/29 (3 stampanti, 1 switch, 4 indirizzi muti):"
configura "$lavoro/esegui/lettore.json" '"reti":["127.0.0.8/29"],"indirizzi":[]' "$ricevitore"
for giro in 1 2 3 4 5; do
  misura "$lavoro/tempo-esegui" "$lettore" esegui --config "$lavoro/esegui/lettore.json"
  read -r parete utente sistema picco <"$lavoro/tempo-esegui"
  python3 -c "print(f'   giro $giro: $parete s, CPU {$utente + $sistema:.2f} s, memoria di picco {$picco / 1024:.1f} MiB')"
done
tail -2 "$lavoro/esegui/lettore.log" | sed 's/^/   /'
exit "$obiettivo"
