#!/usr/bin/env bash
# Builds the BER decoder fuzz target (libFuzzer with address and undefined-behaviour sanitizers)
# and runs it for the given number of seconds, starting from the real agent answers in fuzz/semi
# (and the SNMPv3 envelopes fuzz/crea_semi_v3.py made).
#
# Usage:   scripts/fuzz.sh [SECONDS]        (default 60)
# Prints:  the executions made and the findings (crash files, kept in the work folder shown).
# Needs:   clang-16 and libclang-rt-16-dev (scripts/dipendenze.sh fuzz, run by this script). Clang 16 still announces
#          concepts as 201907, which hides std::expected in libstdc++ 12; it does implement what
#          <expected> needs, so the feature macro is raised by hand.
set -euo pipefail
secondi="${1:-60}"
radice="$(cd "$(dirname "$0")/.." && pwd)"
bash "$radice/scripts/dipendenze.sh" fuzz
clang="$(command -v clang++-16 || true)"
if [ -z "$clang" ]; then
  echo "fuzz.sh: clang++-16 non trovato (scripts/dipendenze.sh)" >&2
  exit 2
fi
lavoro="${FUZZ_LAVORO:-$(mktemp -d -t lettore-fuzz.XXXXXX)}"
mkdir -p "$lavoro/corpus" "$lavoro/scoperte"
cp "$radice"/fuzz/semi/* "$lavoro/corpus/"

bin="$lavoro/ber_fuzz"
"$clang" -std=c++2b -Wno-macro-redefined -D__cpp_concepts=202002L -DFMT_HEADER_ONLY \
  -I"$radice" -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$radice/fuzz/ber_fuzz.cpp" "$radice/lettore/snmp/ber.cpp" "$radice/lettore/base/errore.cpp" \
  "$radice/lettore/snmp/snmp.cpp" "$radice/lettore/snmp/snmp_client.cpp" \
  "$radice/lettore/snmp/usm.cpp" "$radice/lettore/base/cifratura_posix.cpp" \
  "$radice/lettore/base/piattaforma_posix.cpp" -lcrypto -o "$bin"

set +e
"$bin" -max_total_time="$secondi" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$lavoro/scoperte/" "$lavoro/corpus" >"$lavoro/fuzz.log" 2>&1
rc=$?
set -e
esecuzioni="$(grep -oE 'Done [0-9]+ runs' "$lavoro/fuzz.log" | grep -oE '[0-9]+' | tail -n 1)"
if [ -z "$esecuzioni" ]; then
  esecuzioni="$(grep -oE '^#[0-9]+' "$lavoro/fuzz.log" | tail -n 1 | tr -d '#')"
fi
scoperte="$(find "$lavoro/scoperte" -type f | wc -l)"
echo "esecuzioni: ${esecuzioni:-0}"
echo "scoperte: $scoperte (in $lavoro/scoperte)"
echo "registro: $lavoro/fuzz.log"
[ "$rc" -eq 0 ] && [ "$scoperte" -eq 0 ]
