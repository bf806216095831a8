#!/usr/bin/env bash
# The test command's arm64 stage: the arm64 package builds and passes the package checks
# (scripts/prova-pacchetto.sh arm64), and its program, run under qemu-aarch64-static with the
# multiarch arm64 libraries, prints the version line and reads one shared recording served by snmpsimd on
# loopback to the same JSON as the amd64 program (times and identifiers aside).
# scripts/prova-arm64.sh [AMD64-PROGRAM] (default: the amd64 package's program, built if missing).
# Skips the reading (exit 0 after the package checks) when ../shared is absent.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/prova-pacchetto.sh arm64
arm64=build/pacchetto-arm64/lettore
amd64="${1:-build/pacchetto-amd64/lettore}"
[ -x "$amd64" ] || bash scripts/pacchetto.sh amd64 >/dev/null
# The multiarch arm64 loader and libraries (see cmake/aarch64-linux-gnu.cmake for why not -L).
qemu=(qemu-aarch64-static)

versione=$("${qemu[@]}" "$arm64" versione)
atteso=$("$amd64" versione)
echo "arm64: $versione"
[ "$versione" = "$atteso" ] || { echo "ERRORE: versione arm64 «$versione», attesa «$atteso»" >&2; exit 1; }

registrazione=../shared/printers/hp-laserjet-mfp-m130nw.snmprec
if [ ! -f "$registrazione" ]; then
  echo "Lettura saltata: $registrazione non c'è"
  exit 0
fi
lavoro=$(mktemp -d)
pid=
fine() {
  local esito=$?
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$lavoro"
  exit "$esito"
}
trap fine EXIT
mkdir -p "$lavoro/dati" "$lavoro/cache"
cp "$registrazione" "$lavoro/dati/prova.snmprec"
chmod -R a+rX "$lavoro"
argomenti=(--data-dir="$lavoro/dati" --cache-dir="$lavoro/cache")
if [ "$(id -u)" -eq 0 ]; then
  # snmpsimd will not run as root; it drops to nobody, who must own its cache.
  chown nobody:nogroup "$lavoro/cache"
  argomenti+=(--process-user=nobody --process-group=nogroup)
fi
porta=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
snmpsimd "${argomenti[@]}" --agent-udpv4-endpoint="127.0.0.1:$porta" >"$lavoro/snmpsimd.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  snmpget -v2c -c prova -t 1 -r 0 "127.0.0.1:$porta" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && break
  sleep 0.2
done

leggi() {  # leggi FILE-JSON PROGRAM...
  local json=$1
  shift
  env -u ProgramData XDG_CONFIG_HOME="$lavoro/xdg" "$@" leggi 127.0.0.1 --porta "$porta" \
    --community prova --senza-ipp --config "$lavoro/lettore.json" --json "$json" >/dev/null
}
leggi "$lavoro/amd64.json" "$amd64"
leggi "$lavoro/arm64.json" "${qemu[@]}" "$arm64"
# Times and identifiers differ from run to run; everything else must be the same.
python3 - "$lavoro/amd64.json" "$lavoro/arm64.json" <<'FINE'
import json, sys
VARIABILI = {"inizio", "fine", "letta_il", "durata_ms", "id_lettura", "id", "pc"}
def pulito(v):
    if isinstance(v, dict):
        return {k: pulito(x) for k, x in v.items() if k not in VARIABILI}
    if isinstance(v, list):
        return [pulito(x) for x in v]
    return v
a, b = (pulito(json.load(open(f))) for f in sys.argv[1:])
stampanti = a.get("stampanti") or []
if not stampanti:
    sys.exit("ERRORE: nessuna stampante letta dal programma amd64")
if a != b:
    import difflib
    righe = [json.dumps(x, indent=1, sort_keys=True, ensure_ascii=False).splitlines() for x in (a, b)]
    print("\n".join(list(difflib.unified_diff(*righe, "amd64", "arm64", lineterm=""))[:60]))
    sys.exit("ERRORE: letture diverse tra amd64 e arm64")
print(f"arm64 e amd64: stessa lettura ({len(stampanti)} stampante, {len(json.dumps(a))} byte)")
FINE
