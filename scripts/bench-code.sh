#!/usr/bin/env bash
# What reading the print queues costs a scan, outside CI: a private CUPS scheduler (cupsd on a
# socket of its own, empty stand-in backends) with QUEUES queues whose device URIs name
# 127.0.0.1, either as an address or as "localhost" (resolved through /etc/hosts), plus some with
# no network printer. Then, RUNS times each, taking turns:
#   - `lpstat -v` against the same scheduler (the reference: CUPS's own client listing the queues);
#   - `lettore scansiona --rete 127.0.0.1/32` with the queues read, and the same with
#     `--senza-code`: every queue collapses onto the one address the scan already has, so the two
#     runs probe the same single address and their difference is the listing and the resolution.
# Prints the median and the spread of the wall times. Needs root (cupsd) and the packages of
# scripts/dipendenze.sh; everything stays on loopback and in a temporary folder.
#
#   bash scripts/bench-code.sh [BUILD folder with lettore, default build/demo] [QUEUES, default 200] [RUNS, default 15]
set -euo pipefail
cd "$(dirname "$0")/.."
radice=$(pwd)
build=${1:-build/demo}
code=${2:-200}
giri=${3:-15}

if [ "$(id -u)" -ne 0 ]; then echo "serve root (cupsd)" >&2; exit 1; fi
bash scripts/dipendenze.sh
if [ "$build" = build/demo ]; then
  cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/demo -j2 --target lettore >/dev/null
fi
lettore="$radice/$build/lettore"

d=$(mktemp -d /tmp/lettore-bench-code.XXXXXX)
pid=""
fine() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$d"
}
trap fine EXIT

mkdir -p "$d"/{conf,spool,cache,state,log,tmp,bin/backend}
for s in socket ipp ipps http https lpd dnssd usb smb; do
  : >"$d/bin/backend/$s"
  chmod 755 "$d/bin/backend/$s"
done
chmod 755 "$d" "$d"/*
chmod 0711 "$d/spool"
cat >"$d/conf/cups-files.conf" <<EOF
ServerRoot $d/conf
ServerBin $d/bin
RequestRoot $d/spool
CacheDir $d/cache
StateDir $d/state
TempDir $d/tmp
ErrorLog $d/log/error_log
AccessLog $d/log/access_log
PageLog $d/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Printcap $d/state/printcap
EOF
cat >"$d/conf/cupsd.conf" <<EOF
Listen $d/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
LogLevel warn
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF
cupsd -f -c "$d/conf/cupsd.conf" -s "$d/conf/cups-files.conf" >"$d/log/stdout" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  lpstat -h "$d/cups.sock" -r >/dev/null 2>&1 && break
  sleep 0.05
done
lpstat -h "$d/cups.sock" -r >/dev/null

uri() {
  case $(($1 % 4)) in
    0) echo "socket://127.0.0.1:9100" ;;
    1) echo "ipp://localhost/ipp/print$1" ;;
    2) echo "lpd://127.0.0.1/coda$1" ;;
    3) echo "usb://HP/LaserJet?serial=$1" ;;
  esac
}
for i in $(seq 1 "$code"); do
  lpadmin -h "$d/cups.sock" -p "coda$i" -v "$(uri "$i")" -E
done

export CUPS_SERVER="$d/cups.sock"
porta=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
scansione=("$lettore" scansiona --rete 127.0.0.1/32 --porta "$porta" --attesa 200)
echo "code: $code ($(LC_ALL=C lpstat -h "$d/cups.sock" -v | wc -l) elencate da lpstat)"
"${scansione[@]}" 2>&1 >/dev/null | grep -a "code di stampa" || true

python3 - "$giri" "$d/cups.sock" "${scansione[@]}" <<'EOF'
import os, statistics, subprocess, sys, time
giri, socket, scansione = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
comandi = {
    "lpstat -v": ["lpstat", "-h", socket, "-v"],
    "scansiona con le code": scansione,
    "scansiona --senza-code": scansione + ["--senza-code"],
}
tempi = {n: [] for n in comandi}
ambiente = dict(os.environ, LC_ALL="C")
for _ in range(giri):
    for nome, c in comandi.items():
        t = time.monotonic()
        subprocess.run(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ambiente, check=True)
        tempi[nome].append(time.monotonic() - t)
for nome, t in tempi.items():
    print(f"{nome:24s} mediana {statistics.median(t)*1000:7.1f} ms  (min {min(t)*1000:.1f}, max {max(t)*1000:.1f}, {giri} giri)")
differenze = [a - b for a, b in zip(tempi["scansiona con le code"], tempi["scansiona --senza-code"])]
print(f"{'costo delle code':24s} mediana {statistics.median(differenze)*1000:7.1f} ms  (differenza giro per giro)")
EOF
