#!/usr/bin/env bash
# lettore.exe under Wine reads a printer that speaks IPP only over TLS: a real IPP printer
# (ippeveprinter with the counters, supplies and trays of a colour printer) behind socat's OpenSSL
# server (TLS 1.2, a self-signed certificate made here) on port 631 of a loopback address, no SNMP.
# The same printer in the clear on port 631 of another address is read too: the TLS reading must
# be the plain one with "protocollo": "ipps" and "certificato" the fingerprint openssl computes
# for the certificate. Given the Linux program as well, its reading of the TLS printer must be the
# .exe's, field for field (the address, the protocol and the fingerprint included).
# Skipped (77) without wine, socat, openssl, ippeveprinter, dbus-daemon or python3, or when not
# root (port 631).
#
# Usage: scripts/ipps-wine.sh LETTORE.EXE [LETTORE_LINUX]   (LETTORE_TIENI=1 keeps its folder)
set -euo pipefail
for p in wine socat openssl ippeveprinter dbus-daemon python3; do
  command -v "$p" >/dev/null || exit 77
done
(($(id -u) == 0)) || exit 77
exe=$1 linux=${2:-}
[[ -x $linux ]] || linux=
radice=$(cd "$(dirname "$0")/.." && pwd)
t=$(mktemp -d)
pid=()
fine() {
  local p
  for p in "${pid[@]}"; do kill "$p" 2>/dev/null || true; done
  if [[ -n ${LETTORE_TIENI:-} ]]; then echo "cartella tenuta: $t" >&2; else rm -rf "$t"; fi
}
trap fine EXIT
guasto() {
  echo "$1" >&2
  local f
  for f in "$t"/*.log; do
    [[ -s $f ]] && { echo "== $f" >&2; tail -20 "$f" >&2; }
  done
  exit 1
}

dbus-daemon --session --address="unix:path=$t/bus" --nofork >"$t/dbus.log" 2>&1 &
pid+=($!)
for _ in $(seq 100); do [[ -S $t/bus ]] && break; sleep 0.05; done
porta=$((20000 + RANDOM % 20000))
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$t/bus" ippeveprinter -n localhost -p "$porta" -r off \
  -a "$radice/lettore/prova/dati/ipp/colore.conf" -l "Ufficio 2" "Stampante prova" \
  >"$t/ippeveprinter.log" 2>&1 &
pid+=($!)
for _ in $(seq 200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null && break
  sleep 0.1
done

# Two addresses at random in 127.64-253.x.y, away from other tests: one TLS-only, one plain.
base="127.$((64 + RANDOM % 190)).$((RANDOM % 256))."
tls="${base}$((10 + RANDOM % 100))"
chiaro="${base}$((120 + RANDOM % 100))"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/chiave.pem" -out "$t/cert.pem" -days 30 \
  -subj /CN=stampante 2>/dev/null
impronta=$(openssl x509 -in "$t/cert.pem" -pubkey -noout | openssl pkey -pubin -outform DER |
  sha256sum | cut -d' ' -f1)
# TLS 1.2 at most: Wine's Schannel offers no newer version (an OpenSSL peer of TLS 1.3 would be
# refused there, as a printer that offers only versions older than 1.2 is everywhere).
opzioni="reuseaddr,fork,verify=0,openssl-max-proto-version=TLS1.2"
socat OPENSSL-LISTEN:631,bind="$tls",$opzioni,cert="$t/cert.pem",key="$t/chiave.pem" \
  "TCP:127.0.0.1:$porta" >"$t/socat-tls.log" 2>&1 &
pid+=($!)
socat TCP-LISTEN:631,bind="$chiaro",reuseaddr,fork "TCP:127.0.0.1:$porta" >"$t/socat.log" 2>&1 &
pid+=($!)
for a in "$tls" "$chiaro"; do
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$a/631") 2>/dev/null && break
    sleep 0.05
  done
done

# SNMP to port 1, where nothing answers: the printer is read over IPP alone.
cat >"$t/lettore.json" <<JSON
{"id": "0123456789abcdef01234567", "reti": [], "indirizzi": [], "code_di_stampa": false,
 "porta": 1, "attesa_ms": 300,
 "invio": {"indirizzo": "http://127.0.0.1:1", "chiave": "qr_$(printf 'K%.0s' {1..40})"}}
JSON
export WINEDEBUG=-all
leggi_exe() {
  wine "$exe" leggi "$1" --config "$(winepath -w "$t/lettore.json")" \
    --json "$(winepath -w "$t/$2")" </dev/null >"$t/$2.out" 2>"$t/$2.log" ||
    guasto "lettore.exe leggi $1 non riuscito"
}
leggi_exe "$tls" exe-tls.json
leggi_exe "$chiaro" exe-chiaro.json
if [[ -n $linux ]]; then
  "$linux" leggi "$tls" --config "$t/lettore.json" --json "$t/linux-tls.json" </dev/null \
    >"$t/linux-tls.json.out" 2>"$t/linux-tls.json.log" || guasto "lettore leggi $tls non riuscito"
fi

python3 - "$t" "$impronta" "$tls" "$chiaro" "$linux" <<'PY' || guasto "letture diverse"
import json, sys
t, impronta, tls, chiaro, linux = sys.argv[1:]
durate = {}
def stampante(nome):
    with open(f"{t}/{nome}", encoding="utf-8") as f:
        lettura = json.load(f)
    stampanti = lettura.get("stampanti") or []
    assert len(stampanti) == 1, f"{nome}: {len(stampanti)} stampanti: {json.dumps(lettura)[:2000]}"
    # When and how long the reading took differ from run to run, and so may accesa_da: it counts
    # minutes since the printer started, and a slow run may cross one between two readings.
    durate[nome] = stampanti[0].get("durata_ms")
    for k in ("accesa_da", "letta_il", "durata_ms"):
        stampanti[0].pop(k, None)
    return stampanti[0]
def confronta(a, b, cosa):
    if a != b:
        for k in sorted(set(a) | set(b)):
            if a.get(k) != b.get(k):
                print(f"{cosa}: {k}: {a.get(k)!r} != {b.get(k)!r}", file=sys.stderr)
        sys.exit(1)
exe_tls = stampante("exe-tls.json")
exe_chiaro = stampante("exe-chiaro.json")
assert exe_tls.get("protocollo") == "ipps", exe_tls
assert exe_tls.get("certificato") == impronta, (exe_tls.get("certificato"), impronta)
keys = list(exe_tls)
assert keys[keys.index("protocollo") + 1] == "certificato", keys
assert exe_chiaro.get("protocollo") == "ipp" and "certificato" not in exe_chiaro, exe_chiaro
assert exe_tls.get("contatori"), exe_tls
# The same printer: everything but the address, the protocol and the fingerprint is the same.
senza = lambda s: {k: v for k, v in s.items() if k not in ("ip", "protocollo", "certificato")}
confronta(senza(exe_tls), senza(exe_chiaro), "TLS e in chiaro (lettore.exe)")
assert exe_tls["ip"] == tls and exe_chiaro["ip"] == chiaro
if linux:
    confronta(exe_tls, stampante("linux-tls.json"), "lettore.exe e lettore di Linux")
print(f"lettura su TLS sotto Wine: {tls}, certificato {impronta}, "
      f"{len(exe_tls)} campi come in chiaro" + (" e come su Linux" if linux else "") +
      f"; durata {durate['exe-tls.json']} ms su TLS, {durate['exe-chiaro.json']} ms in chiaro")
PY
