#!/usr/bin/env bash
# The Windows program's text as a console shows it: lettore.exe runs under Wine in a tmux pane
# (a real terminal, UTF-8), and the pane's content must show "—", "attività", «Quorin» and the
# box lines as such, on standard error (the usage text) and on standard output (`stato`, which
# repeats the log's last lines as they are). A program whose bytes went out through a single-byte
# code page would show "attivitÃ " and "â".
#
#   bash scripts/console-wine.sh build/win/lettore.exe
#
# WINEPREFIX as in the environment (the Windows build's CTest entry passes its own). Exits 77,
# which CTest counts as skipped, when wine or tmux is missing.
set -euo pipefail

eseguibile=${1:?uso: console-wine.sh lettore.exe}
for programma in wine tmux; do
  if ! command -v "$programma" >/dev/null; then
    echo "manca $programma: prova saltata"
    exit 77
  fi
done
eseguibile=$(realpath "$eseguibile")

lavoro=$(mktemp -d /tmp/lettore-console.XXXXXX)
# A tmux server of its own (its own socket), so that no other session is touched.
presa="$lavoro/tmux"
fine() {
  tmux -S "$presa" kill-server 2>/dev/null || true
  rm -rf "$lavoro"
}
trap fine EXIT

printf '%s\n' '{"id":"0123456789abcdef01234567","cliente":"Ufficio «Rossi» — città"}' \
  >"$lavoro/lettore.json"
printf '%s\n' '2026-12-15 14:00:00 installazione registrata, codice K9F-2QX-77, attività «Quorin»' \
  '2026-12-15 14:00:01 ┌──────┐ │ àèéìòù │ └──────┘' >"$lavoro/lettore.log"

# Both runs in one pane, then a marker: the pane stays open until the test reads it.
cat >"$lavoro/pannello.sh" <<EOF
export LANG=C.UTF-8 WINEDEBUG=-all WINEPREFIX='${WINEPREFIX:-$HOME/.wine}'
wine '$eseguibile' uso
wine '$eseguibile' stato --config 'Z:$lavoro/lettore.json'
echo FINE-PROVA
sleep 600
EOF
tmux -u -S "$presa" -f /dev/null new-session -d -x 200 -y 80 "bash '$lavoro/pannello.sh'"

schermo=""
for ((i = 0; i < 240; i++)); do
  schermo=$(tmux -u -S "$presa" capture-pane -p -J -S - -E -)
  if grep -q '^FINE-PROVA' <<<"$schermo"; then break; fi
  sleep 0.5
done

falliti=0
attesi=(
  " — contatori e consumabili delle stampanti di rete (SNMP e IPP, sola lettura)"
  "        resta visibile come attività pianificata «Quorin»"
  "Cliente:        Ufficio «Rossi» — città"
  "  2026-12-15 14:00:00 installazione registrata, codice K9F-2QX-77, attività «Quorin»"
  "  2026-12-15 14:00:01 ┌──────┐ │ àèéìòù │ └──────┘"
  "FINE-PROVA"
)
for riga in "${attesi[@]}"; do
  if ! grep -qF -- "$riga" <<<"$schermo"; then
    echo "non si vede: $riga" >&2
    falliti=1
  fi
done
if ((falliti)); then
  printf 'Schermo:\n%s\n' "$schermo" >&2
  exit 1
fi
echo "console: testo intatto su errore standard e uscita standard"
