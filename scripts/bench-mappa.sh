#!/usr/bin/env bash
# Times `lettore mappa` by difference on two dumps of 60,000 values each against the join a
# technician would write in awk (the first file's "OID = integer" lines into an array, then the
# OIDs of the second whose value rose by N), whole processes, same files.
#
# Usage:   scripts/bench-mappa.sh [BUILD_DIR] [VALORI]
#          (defaults: build/bench-mappa, configured as Release when missing; 60000 values)
# Prints:  the objects each side found, the best-of-5 wall times of both and their ratio
#          (ours / awk's).
set -euo pipefail
radice_sorgenti="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice_sorgenti/build/bench-mappa}"
valori="${2:-60000}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$radice_sorgenti" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target lettore -j2 >/dev/null

lavoro="$(mktemp -d -t bench-mappa.XXXXXX)"
trap 'rm -rf "$lavoro"' EXIT

# Two dumps in the layout of `lettore diagnosi`: a few system values, some Printer MIB tables and
# the rest in the maker's branch; a quarter of the values are texts. In the second dump some
# integers rose by 2 (the job), one in 50 changed by another amount.
genera() {
  awk -v valori="$valori" -v dopo="$1" '
    function valore(i, v) {
      if (i % 4 == 3) return "\"Valore di prova " i " / cassetto " (i % 7) "\""
      v = (i * 7919) % 1000000
      if (dopo) {
        if (i % 4999 == 17) v += 2
        else if (i % 50 == 1) v += 3 + i % 5
      }
      return v
    }
    BEGIN {
      print "# Diagnosi lettore Quorin 0.5.0"
      print "# Stampante 192.168.1.20, SNMP v2c, community \"public\""
      print "# Data 05/03/2025 14:07:09"
      print "# Marca HP, sysObjectID 1.3.6.1.4.1.11.2.3.9.1"
      print "# Descrizione HP LaserJet 500 color M551"
      print "#"
      print "# Annotare qui i contatori letti sul pannello nello stesso momento:"
      print "#   totale:            bianco e nero:            colore:"
      print "#"
      print ""
      print "## Sistema (1.3.6.1.2.1.1): 10 valori"
      for (k = 1; k <= 10; k++) print "1.3.6.1.2.1.1." k ".0 = " valore(++i)
      print ""
      print "## Printer MIB (1.3.6.1.2.1.43): 990 valori"
      for (t = 5; t < 15; t++) for (r = 1; r <= 99; r++) print "1.3.6.1.2.1.43." t ".1." r " = " valore(++i)
      resto = valori - 1000
      print ""
      print "## Ramo privato del produttore (1.3.6.1.4.1.11): " resto " valori"
      for (n = 0; n < resto; n++) {
        print "1.3.6.1.4.1.11.2.3.9.4.2.1." (1 + int(n / 1000)) "." (1 + n % 1000) ".0 = " valore(++i)
      }
    }'
}
genera 0 >"$lavoro/prima.txt"
genera 1 >"$lavoro/dopo.txt"

nostro() {
  "$build/lettore" mappa "$lavoro/prima.txt" "$lavoro/dopo.txt" --bn 2 >"$lavoro/nostro.txt"
}
loro() {
  awk -v N=2 '
    NR == FNR { if ($2 == "=" && $3 ~ /^-?[0-9]+$/) prima[$1] = $3; next }
    $2 == "=" && $3 ~ /^-?[0-9]+$/ && ($1 in prima) && $3 - prima[$1] == N { print $1 }
  ' "$lavoro/prima.txt" "$lavoro/dopo.txt" >"$lavoro/loro.txt"
}
# Wall time of a command in milliseconds, one decimal.
tempo() {
  local inizio fine
  inizio=$(date +%s%N)
  "$@"
  fine=$(date +%s%N)
  echo "scale=1; ($fine - $inizio) / 1000000" | bc
}

nostro; loro   # warm the page cache
migliore_nostro=""; migliore_loro=""
for _ in 1 2 3 4 5; do
  t="$(tempo nostro)"
  if [ -z "$migliore_nostro" ] || (( $(echo "$t < $migliore_nostro" | bc) )); then migliore_nostro="$t"; fi
  t="$(tempo loro)"
  if [ -z "$migliore_loro" ] || (( $(echo "$t < $migliore_loro" | bc) )); then migliore_loro="$t"; fi
done

trovati_nostro="$(grep -c '^  1\.3\.6\.1\.' "$lavoro/nostro.txt" || true)"
trovati_loro="$(wc -l <"$lavoro/loro.txt")"
awk_usato="$(readlink -f "$(command -v awk)")"
echo "file:      $(grep -c ' = ' "$lavoro/prima.txt") e $(grep -c ' = ' "$lavoro/dopo.txt") valori ($(du -k "$lavoro/prima.txt" | cut -f1) KiB ciascuno)"
# Both counters (totale and bianco e nero) list the same objects: halve ours.
echo "trovati:   lettore mappa $((trovati_nostro / 2)), awk $trovati_loro"
echo "lettore mappa: ${migliore_nostro} ms (migliore di 5)"
echo "awk ($awk_usato): ${migliore_loro} ms (migliore di 5)"
echo "rapporto:  $(echo "scale=2; $migliore_nostro / $migliore_loro" | bc)"
