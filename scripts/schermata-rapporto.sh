#!/usr/bin/env bash
# The README's picture of the site report (docs/rapporto.png): the browser test draws a realistic
# site (lettore/prova/sito_esempio.cpp) with the report's own page code, headless chromium takes
# the screenshot (build/.../rapporto/rapporto-sito.png), pngquant makes it small.
# Usage: scripts/schermata-rapporto.sh [build folder]   (default: build/dev, configured as the
# README says; chromium and pngquant come from scripts/dipendenze.sh)
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$radice/build/dev}
png=$build/rapporto/rapporto-sito.png
rm -f "$png"
cmake --build "$build" --target lettore_test
"$build/lettore_test" --gtest_filter=PaginaChromium.SitoConGraficiEnessunaRichiesta
if [ ! -s "$png" ]; then
  echo "nessuna schermata in $png: chromium è installato?" >&2
  exit 1
fi
mkdir -p "$radice/docs"
pngquant --quality=60-90 --speed 1 --strip --force --output "$radice/docs/rapporto.png" "$png"
ls -l "$radice/docs/rapporto.png"
