#!/usr/bin/env bash
# Reads every shared printer recording with leggiStampante over one snmpsimd agent and prints, per
# printer, the probe's and the reading's request/response exchanges, the exchanges the reading
# rules require (counted from the recording itself), and the time of one reading.
#
# Usage:   scripts/bench-lettura.sh [BUILD_DIR] [grezzi]
#          (default build-lettura; "grezzi" also walks the makers' private subtrees)
# Fails when a reading makes more or fewer exchanges than the rules require.
set -euo pipefail
radice_sorgenti="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$radice_sorgenti/build-lettura}"
[ -d "$radice_sorgenti/../shared/printers" ] || { echo "bench-lettura.sh: registrazioni assenti" >&2; exit 2; }
cmake --build "$build" --target lettore_test >/dev/null
if [ "${2:-}" = grezzi ]; then export LETTORE_BANCO_GREZZI=1; fi
"$build/lettore_test" --gtest_also_run_disabled_tests \
  --gtest_filter='BancoReale.DISABLED_LetturaDelleRegistrazioni' | grep -E '^(stampante|totale)|FAILED|Failure'
