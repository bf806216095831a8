#!/usr/bin/env bash
# Benchmark of the scan: a /20 of loopback addresses (127.1.0.0/20, 4094 addresses) of which a few
# are simulated printers and all the others swallow every datagram without an answer, so each
# silent address costs the whole probe wait (no "port unreachable" cuts it short).
#
# Prints the wall time against its floor, ceil(N/64) x communities x 2 versions x wait/2, plus the
# time the printers take to be read; the CPU time; and the peak memory. Exits 1 when a target is
# missed: wall within 5% of floor + reading, under 1 CPU-second, under 40 MB.
#
# With "v3" the scan runs with SNMPv3 credentials too (the simulated printers do not know the
# user: they refuse v3 with a report and are read over v2c). A silent address then costs the v3
# discovery and the first community's v2c probe in one shared wait, and the other probes as
# before: ceil(N/64) x (1 + 2 x communities - 1) x wait/2, the same floor as without v3.
#
# IPP is on, as in the program: every address also gets a TCP connection to port 631, started with
# its SNMP probe and sharing its wait, so the floor is the same. By default the silent addresses
# refuse that connection at once (nothing listens there); with "ipp-muto" they swallow it as a
# host that is not there does (a listener whose queue is full drops the SYN), so each connection
# stays pending until the probe gives up. "senza-ipp" runs the scan with --senza-ipp, the figure
# to compare against.
#
#   bash scripts/bench-scansione.sh [wait in ms, default 200] [v3] [ipp-muto | senza-ipp]
set -euo pipefail
cd "$(dirname "$0")/.."
radice=$(pwd)
attesa=${1:-200}
v3=()
ipp=()
ipp_muto=0
for modo in "${@:2}"; do
  case "$modo" in
    v3) v3=(--utente lettore --auth SHA-256:frase-di-prova --priv AES:frase-di-prova) ;;
    ipp-muto) ipp_muto=1 ;;
    senza-ipp) ipp=(--senza-ipp) ;;
    *) echo "modo sconosciuto: $modo (v3, ipp-muto, senza-ipp)" >&2; exit 2 ;;
  esac
done
rete=127.1.0.0/20
indirizzi=4094
stampanti=(127.1.0.10 127.1.5.20 127.1.10.30)
registrazioni=(laser-mono mfp-colore toshiba-colore)

bash scripts/dipendenze.sh
# Shares the Release build with the demo.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/demo -j2 --target lettore >/dev/null
lettore="$radice/build/demo/lettore"

lavoro=$(mktemp -d /tmp/lettore-bench.XXXXXX)
pid_agente=""
pid_muto=""
fine() {
  for p in $pid_agente $pid_muto; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$lavoro"
}
trap fine EXIT

porta=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.1.0.1", 0)); print(s.getsockname()[1])')

# The printers: one snmpsimd on their addresses, each address with its own recording (see
# scripts/demo.sh for the layout of the data folder).
dati="$lavoro/dati"
mkdir -p "$dati/$(printf public | md5sum | cut -d' ' -f1)" "$lavoro/cache"
argomenti=(--data-dir="$dati" --cache-dir="$lavoro/cache")
for i in "${!stampanti[@]}"; do
  cp "lettore/prova/dati/stampanti/${registrazioni[$i]}.snmprec" \
    "$dati/$(printf public | md5sum | cut -d' ' -f1)/1.3.6.1.6.1.1.$i.snmprec"
  argomenti+=(--agent-udpv4-endpoint="${stampanti[$i]}:$porta")
done
: >"$dati/public.snmprec"
chmod -R a+rX "$lavoro"
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$lavoro/cache"
  argomenti+=(--process-user=nobody --process-group=nogroup)
fi
snmpsimd "${argomenti[@]}" >"$lavoro/snmpsimd.log" 2>&1 &
pid_agente=$!

# The silent addresses: one socket bound on each, never read. A bound port makes the kernel queue
# (and, once the small queue is full, drop) the datagram instead of answering "port unreachable".
# With ipp-muto, port 631 of each also gets a listener that is never accepted from, its queue
# (backlog 0: one connection) filled by a connection of its own: further SYNs are dropped.
cat >"$lavoro/muto.py" <<'PY'
import ipaddress, resource, signal, socket, sys
porta = int(sys.argv[1])
ipp_muto = sys.argv[3] == "1"
esclusi = set(sys.argv[4:])
morbido, duro = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(morbido, 16384), duro), duro))
aperti = []
for ip in ipaddress.ip_network(sys.argv[2]).hosts():
    if str(ip) in esclusi:
        continue
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((str(ip), porta))
    aperti.append(s)
    if ipp_muto:
        a = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        a.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        a.bind((str(ip), 631))
        a.listen(0)
        c = socket.create_connection((str(ip), 631))
        aperti += [a, c]
print(sum(1 for s in aperti if s.type == socket.SOCK_DGRAM), flush=True)
signal.pause()
PY
python3 "$lavoro/muto.py" "$porta" "$rete" "$ipp_muto" "${stampanti[@]}" >"$lavoro/muto.out" 2>&1 &
pid_muto=$!

for tentativo in $(seq 60); do
  pronti=1
  for ip in "${stampanti[@]}"; do
    snmpget -v2c -c public -t 1 -r 0 "$ip:$porta" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 || pronti=0
  done
  [ -s "$lavoro/muto.out" ] || pronti=0
  [ "$pronti" -eq 1 ] && break
  if [ "$tentativo" -eq 60 ] || ! kill -0 "$pid_agente" 2>/dev/null || ! kill -0 "$pid_muto" 2>/dev/null; then
    echo "simulazione non pronta" >&2
    tail -5 "$lavoro/snmpsimd.log" "$lavoro/muto.out" >&2
    exit 1
  fi
  sleep 0.5
done
if [ ${#ipp[@]} -gt 0 ]; then
  modo_ipp="IPP spento (--senza-ipp)"
elif [ "$ipp_muto" = 1 ]; then
  modo_ipp="IPP acceso, porta 631 muta"
else
  modo_ipp="IPP acceso, porta 631 rifiutata"
fi
echo "porta $porta: ${#stampanti[@]} stampanti, $(cat "$lavoro/muto.out") indirizzi muti, attesa $attesa ms${v3[@]+, con SNMPv3}; $modo_ipp"

secondi() {  # wall clock of /usr/bin/time -v ("h:mm:ss" or "m:ss.cc") in seconds
  awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$1"
}
campo() { awk -F': ' -v nome="$2" 'index($0, nome) {print $2}' "$1"; }

# What reading the printers costs by itself (they are read in parallel in the scan too, but a
# printer's reading lengthens the wave of its worker).
/usr/bin/time -v "$lettore" leggi "${stampanti[@]}" --porta "$porta" --attesa "$attesa" ${v3[@]+"${v3[@]}"} ${ipp[@]+"${ipp[@]}"} \
  >"$lavoro/leggi.out" 2>"$lavoro/leggi.time"
lettura=$(secondi "$lavoro/leggi.time")

/usr/bin/time -v "$lettore" scansiona --rete "$rete" --porta "$porta" --attesa "$attesa" ${v3[@]+"${v3[@]}"} ${ipp[@]+"${ipp[@]}"} \
  >"$lavoro/scansiona.out" 2>"$lavoro/scansiona.time"
trovate=$(grep -c '^127\.1\.' "$lavoro/scansiona.out" || true)
parete=$(secondi "$lavoro/scansiona.time")
utente=$(campo "$lavoro/scansiona.time" "User time (seconds)")
sistema=$(campo "$lavoro/scansiona.time" "System time (seconds)")
picco_kb=$(campo "$lavoro/scansiona.time" "Maximum resident set size (kbytes)")

awk -v n="$indirizzi" -v attesa="$attesa" -v lettura="$lettura" -v parete="$parete" \
  -v utente="$utente" -v sistema="$sistema" -v picco="$picco_kb" -v trovate="$trovate" \
  -v attese="${#stampanti[@]}" '
function ceil(x) { return x == int(x) ? x : int(x) + 1 }
BEGIN {
  pavimento = ceil(n / 64) * 1 * 2 * attesa / 2 / 1000
  limite = (pavimento + lettura) * 1.05
  cpu = utente + sistema
  mb = picco / 1024
  ok = 1
  printf "stampanti trovate: %d di %d\n", trovate, attese; if (trovate != attese) ok = 0
  printf "tempo reale:      %.2f s (pavimento %.2f s + lettura stampanti %.2f s; limite %.2f s) %s\n", parete, pavimento, lettura, limite, parete <= limite ? "ok" : "OLTRE"
  if (parete > limite) ok = 0
  printf "tempo CPU:        %.2f s (utente %.2f, sistema %.2f; limite 1 s) %s\n", cpu, utente, sistema, cpu < 1 ? "ok" : "OLTRE"
  if (cpu >= 1) ok = 0
  printf "memoria di picco: %.1f MB (limite 40 MB) %s\n", mb, mb < 40 ? "ok" : "OLTRE"
  if (mb >= 40) ok = 0
  exit ok ? 0 : 1
}'
