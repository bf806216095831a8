#!/usr/bin/env bash
# Prints the public key of an update signing key as lettore.json's "aggiornamenti.chiavi" wants
# it: base64 of the DER SubjectPublicKeyInfo (ECDSA P-256, uncompressed point), on one line.
#
# Usage: scripts/chiave-aggiornamento.sh KEY.pem
# A key pair is made with: openssl ecparam -name prime256v1 -genkey -noout -out KEY.pem
set -euo pipefail
if (($# != 1)); then
  echo "uso: chiave-aggiornamento.sh CHIAVE.pem" >&2
  exit 2
fi
openssl ec -in "$1" -pubout -outform DER -conv_form uncompressed 2>/dev/null | openssl base64 -A
echo
