#!/usr/bin/env bash
# The update of the running lettore.exe under Wine, end to end: the test receiver (as .exe) offers
# the 0.6.0 stand-in signed by a key made here with openssl, `lettore.exe esegui` installs it by
# renaming itself to lettore.exe.vecchio and the download to lettore.exe, and the next run is the
# stand-in. Skipped (77) without wine or openssl.
#
# Usage: scripts/aggiornamento-wine.sh LETTORE.EXE RICEVITORE_PROVA.EXE SOSTITUTO_060.EXE
set -euo pipefail
command -v wine >/dev/null && command -v openssl >/dev/null || exit 77
lettore=$1 ricevitore=$2 sostituto=$3
radice=$(cd "$(dirname "$0")/.." && pwd)
t=$(mktemp -d)
pid=
fine() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$t"
}
trap fine EXIT
mkdir -p "$t/bin" "$t/dati" "$t/offerta"
cp "$lettore" "$t/bin/lettore.exe"
cp "$sostituto" "$t/offerta/lettore-0.6.0.exe"
openssl ecparam -name prime256v1 -genkey -noout -out "$t/chiave.pem"
pubblica=$(bash "$radice/scripts/chiave-aggiornamento.sh" "$t/chiave.pem")
bash "$radice/scripts/firma-aggiornamento.sh" "$t/chiave.pem" "$t/offerta/lettore-0.6.0.exe" \
  0.6.0 windows-x86_64 >"$t/offerta/risposta.json"

wine "$ricevitore" --aggiornamento "$(winepath -w "$t/offerta")" >"$t/porta" 2>/dev/null &
pid=$!
for _ in $(seq 200); do
  [[ -s $t/porta ]] && break
  sleep 0.1
done
porta=$(head -n1 "$t/porta" | tr -d '\r')
[[ -n $porta ]] || { echo "il ricevitore non è partito" >&2; exit 1; }
cat >"$t/dati/lettore.json" <<JSON
{"id": "0123456789abcdef01234567", "reti": ["127.0.0.1/32"], "indirizzi": [],
 "code_di_stampa": false, "porta": 1, "attesa_ms": 100, "ipp": false,
 "invio": {"indirizzo": "http://127.0.0.1:$porta", "chiave": "qr_$(printf 'K%.0s' {1..40})"},
 "aggiornamenti": {"chiavi": ["$pubblica"]}}
JSON
config=$(winepath -w "$t/dati/lettore.json")

wine "$t/bin/lettore.exe" esegui --config "$config" </dev/null >/dev/null 2>&1
if ! grep -q "aggiornamento installato: [0-9.]* → 0.6.0" "$t/dati/lettore.log"; then
  echo "aggiornamento non installato; registro:" >&2
  cat "$t/dati/lettore.log" >&2
  exit 1
fi
cmp "$t/bin/lettore.exe" "$sostituto"
cmp "$t/bin/lettore.exe.vecchio" "$lettore"
[[ ! -e $t/bin/lettore.exe.nuovo ]]
uscita=$(wine "$t/bin/lettore.exe" esegui --config "$config" </dev/null 2>/dev/null | tr -d '\r')
[[ $uscita == "sostituto: esegui" ]] || { echo "la corsa successiva: $uscita" >&2; exit 1; }
# A real program in its place again (as a later real version would be): its run, within the
# day, asks nothing and tidies up the old program left beside it.
cp "$lettore" "$t/bin/lettore.exe"
wine "$t/bin/lettore.exe" esegui --config "$config" </dev/null >/dev/null 2>&1
[[ ! -e $t/bin/lettore.exe.vecchio ]] || { echo "lettore.exe.vecchio non rimosso" >&2; exit 1; }
echo "aggiornamento sotto Wine: installato, la corsa successiva è il nuovo programma, riordino fatto"
