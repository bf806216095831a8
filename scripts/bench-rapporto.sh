#!/usr/bin/env bash
# The site report against jq on the same saved readings: 120 days of hourly readings of 50
# printers (2,880 files with supplies, alerts and trays, written by banco_rapporto through the
# program's own writer, as `esegui` saves them), then, each as one whole process, in one run:
#   ours:  lettore rapporto --giorni 120 --json (the page and the figures)
#   jq:    jq -c '.stampanti[]? | [.matricola, .letta_il, .contatori.totale, .contatori.bn,
#          .contatori.colore, [.consumabili[]?.percentuale]]' letture/*.json
# with /usr/bin/time -v for the elapsed time and the peak memory of each.
#
# Usage:   scripts/bench-rapporto.sh [BUILD_DIR] [DAYS] [PRINTERS]
#          (defaults: build/bench, a Release build made here when missing; 120; 50)
# Prints:  files and their size, each side's elapsed seconds and peak memory, the ratio of the
#          times (ours / jq's), the page's and the JSON's size.
# Needs:   jq, GNU time (/usr/bin/time).
set -euo pipefail
radice="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice/build/bench}"
giorni="${2:-120}"
stampanti="${3:-50}"
command -v jq >/dev/null || { echo "bench-rapporto.sh: jq non installato" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench-rapporto.sh: /usr/bin/time non installato" >&2; exit 2; }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$radice" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target lettore banco_rapporto >/dev/null

lavoro="$(mktemp -d -t lettore-bench-rapporto.XXXXXX)"
trap 'rm -rf "$lavoro"' EXIT
mkdir -p "$lavoro/dati"
inizio=$(date +%s.%N)
"$build/banco_rapporto" "$lavoro/dati" "$giorni" "$stampanti"
fine=$(date +%s.%N)
file=$(find "$lavoro/dati/letture" -name '*.json' | wc -l)
byte=$(du -sb "$lavoro/dati/letture" | cut -f1)
printf 'letture: %d file, %.1f MB (scritte in %.1f s)\n' "$file" "$(echo "$byte / 1000000" | bc -l)" \
  "$(echo "$fine - $inizio" | bc -l)"

# Elapsed seconds and peak resident memory (kB) from GNU time's report.
misura() {  # misura REPORT
  local trascorso picco
  trascorso=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1")
  picco=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1")
  # m:ss.cc or h:mm:ss
  trascorso=$(echo "$trascorso" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  echo "$trascorso $picco"
}

# The files' pages in the cache for both sides alike: one read before either is timed.
cat "$lavoro/dati/letture/"*.json >/dev/null

cd "$lavoro/dati"
/usr/bin/time -v -o "$lavoro/tempo-nostro" "$build/lettore" rapporto --config "$lavoro/dati/lettore.json" \
  --giorni "$giorni" --json "$lavoro/rapporto.json" >"$lavoro/uscita" 2>&1
/usr/bin/time -v -o "$lavoro/tempo-jq" jq -c '.stampanti[]? | [.matricola, .letta_il, .contatori.totale, .contatori.bn, .contatori.colore, [.consumabili[]?.percentuale]]' letture/*.json >"$lavoro/jq.txt"

read -r t_nostro m_nostro < <(misura "$lavoro/tempo-nostro")
read -r t_jq m_jq < <(misura "$lavoro/tempo-jq")
cat "$lavoro/uscita"
printf 'lettore rapporto --json: %6.2f s, picco %6.1f MB\n' "$t_nostro" "$(echo "$m_nostro / 1024" | bc -l)"
printf 'jq -c:                   %6.2f s, picco %6.1f MB\n' "$t_jq" "$(echo "$m_jq / 1024" | bc -l)"
printf 'rapporto (tempo nostro / jq): %.2f (obiettivo <= 0.5, al massimo 1.0)\n' \
  "$(echo "$t_nostro / $t_jq" | bc -l)"
printf 'pagina: %.2f MB (obiettivo < 2 MB); JSON: %.2f MB\n' \
  "$(echo "$(stat -c %s "$lavoro/dati/rapporto.html") / 1048576" | bc -l)" \
  "$(echo "$(stat -c %s "$lavoro/rapporto.json") / 1048576" | bc -l)"
