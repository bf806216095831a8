#!/usr/bin/env bash
# Prints the body of the receiver's 200 answer to GET /v1/aggiornamento for PROGRAM: a manifest
# naming its version, system, path (/v1/aggiornamento/<file name>), SHA-256, size and expiry
# DAYS ahead (default 30), and its ECDSA P-256 / SHA-256 signature made with KEY.pem, both in
# base64. The receiver serves the body as it stands and PROGRAM at that path.
#
# Usage: scripts/firma-aggiornamento.sh KEY.pem PROGRAM VERSION SYSTEM [DAYS]
#   SYSTEM: windows-x86_64 (the .exe) or linux-x86_64
set -euo pipefail
if (($# < 4 || $# > 5)); then
  echo "uso: firma-aggiornamento.sh CHIAVE.pem PROGRAMMA VERSIONE SISTEMA [GIORNI]" >&2
  exit 2
fi
chiave=$1 programma=$2 versione=$3 sistema=$4 giorni=${5:-30}
if ! [[ $versione =~ ^(0|[1-9][0-9]{0,4})\.(0|[1-9][0-9]{0,4})\.(0|[1-9][0-9]{0,4})$ ]]; then
  echo "versione non valida: $versione" >&2
  exit 2
fi
if ! [[ $giorni =~ ^[0-9]+$ ]]; then
  echo "giorni non validi: $giorni" >&2
  exit 2
fi
nome=$(basename "$programma")
if ! [[ $nome =~ ^[A-Za-z0-9._-]{1,100}$ ]] || [[ $nome == . || $nome == .. ]]; then
  echo "nome di file non servibile: $nome" >&2
  exit 2
fi
impronta=$(openssl dgst -sha256 -r "$programma" | cut -d' ' -f1)
dimensione=$(wc -c <"$programma" | tr -d ' ')
scadenza=$(date -u -d "+$giorni days" +%Y-%m-%dT%H:%M:%SZ)
temporanea=$(mktemp -d)
trap 'rm -rf "$temporanea"' EXIT
printf '{"versione": "%s", "sistema": "%s", "percorso": "/v1/aggiornamento/%s", "sha256": "%s", "dimensione": %s, "scadenza": "%s"}' \
  "$versione" "$sistema" "$nome" "$impronta" "$dimensione" "$scadenza" >"$temporanea/manifesto"
openssl dgst -sha256 -sign "$chiave" -out "$temporanea/firma" "$temporanea/manifesto"
printf '{"manifesto": "%s", "firma": "%s"}\n' \
  "$(openssl base64 -A <"$temporanea/manifesto")" "$(openssl base64 -A <"$temporanea/firma")"
