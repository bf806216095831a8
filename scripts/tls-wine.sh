#!/usr/bin/env bash
# Schannel's TLS client (lettore_test.exe under Wine) against real OpenSSL servers: socat on
# loopback with self-signed certificates made here, answering with `cat`, and Python servers that
# misbehave after the handshake. The tests get each server's port and the fingerprint openssl
# computes for its certificate (SHA-256 of the public key's DER) through LETTORE_TLS_* variables.
# Skipped (77) without wine, socat, openssl or python3.
#
# Usage: scripts/tls-wine.sh LETTORE_TEST.EXE
set -euo pipefail
command -v wine >/dev/null && command -v socat >/dev/null && command -v openssl >/dev/null &&
  command -v python3 >/dev/null || exit 77
test_exe=$1
t=$(mktemp -d)
pid=()
fine() {
  local p
  for p in "${pid[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$t"
}
trap fine EXIT

impronta() {
  openssl x509 -in "$1" -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum |
    cut -d' ' -f1
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/rsa.key" -out "$t/rsa.pem" -days 30 \
  -subj /CN=stampante-rsa 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$t/ec.key" \
  -out "$t/ec.pem" -days 30 -subj /CN=stampante-ec 2>/dev/null

# avvia NAME OPENSSL-OPTIONS COMMAND: a socat TLS server on a free port of 127.0.0.1, its port
# exported as NAME. A port taken meanwhile by someone else makes socat exit: another is tried.
avvia() {
  local nome=$1 opzioni=$2 comando=$3 porta tentativo
  for tentativo in $(seq 20); do
    porta=$((20000 + RANDOM % 40000))
    socat OPENSSL-LISTEN:"$porta",bind=127.0.0.1,reuseaddr,fork,verify=0,"$opzioni" \
      "$comando" 2>>"$t/socat.log" &
    local p=$!
    for _ in $(seq 50); do
      if ! kill -0 "$p" 2>/dev/null; then break; fi
      if ss -Hltn "sport = :$porta" | grep -q .; then
        pid+=("$p")
        export "$nome=$porta"
        return 0
      fi
      sleep 0.05
    done
    kill "$p" 2>/dev/null || true
  done
  echo "socat non partito per $nome" >&2
  cat "$t/socat.log" >&2
  exit 1
}
rsa="cert=$t/rsa.pem,key=$t/rsa.key"
avvia LETTORE_TLS12_RSA "$rsa,openssl-max-proto-version=TLS1.2" EXEC:cat
avvia LETTORE_TLS12_EC "cert=$t/ec.pem,key=$t/ec.key,openssl-max-proto-version=TLS1.2" EXEC:cat
avvia LETTORE_TLS13 "$rsa,openssl-min-proto-version=TLS1.3" EXEC:cat
# OpenSSL 3 offers TLS 1.1 only below its default security level.
solo11="openssl-min-proto-version=TLS1.1,openssl-max-proto-version=TLS1.1"
avvia LETTORE_TLS11 "$rsa,$solo11,cipher=DEFAULT:@SECLEVEL=0" EXEC:cat
avvia LETTORE_TLS_CHIUDE "$rsa,openssl-max-proto-version=TLS1.2" EXEC:true
# Python servers that complete the handshake (TLS 1.2) and then, by their MODE: close the TCP
# connection without close_notify (taglia); send a record of the right type whose protection is
# garbage (sporca); send plain HTTP text instead of records (testo); or that ask for a client
# certificate in the handshake, go on without one, and send "ciao" (chiede).
# python_tls NAME MODE: the server's port exported as NAME.
python_tls() {
  local nome=$1 modo=$2
  python3 - "$t/rsa.pem" "$t/rsa.key" "$modo" >"$t/$modo" 2>>"$t/socat.log" <<'PY' &
import socket, ssl, sys
modo = sys.argv[3]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.maximum_version = ssl.TLSVersion.TLSv1_2
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
if modo == "chiede":
    ctx.load_verify_locations(cafile=sys.argv[1])
    ctx.verify_mode = ssl.CERT_OPTIONAL
s = socket.create_server(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    c.settimeout(30)
    try:
        entrata, uscita = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = ctx.wrap_bio(entrata, uscita, server_side=True)
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                c.sendall(uscita.read())
                dati = c.recv(65536)
                if not dati:
                    raise OSError("chiusa")
                entrata.write(dati)
        c.sendall(uscita.read())
        if modo == "sporca":
            c.sendall(b"\x17\x03\x03\x00\x20" + b"\xab" * 32)
        elif modo == "testo":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        elif modo == "chiede":
            tls.write(b"ciao")
            c.sendall(uscita.read())
        while modo != "taglia" and c.recv(65536):
            pass
    except (OSError, ssl.SSLError):
        pass
    c.close()
PY
  pid+=($!)
  for _ in $(seq 100); do [[ -s $t/$modo ]] && break; sleep 0.05; done
  local porta
  porta=$(head -n1 "$t/$modo")
  if [[ -z $porta ]]; then
    echo "server Python ($modo) non partito" >&2
    cat "$t/socat.log" >&2
    exit 1
  fi
  export "$nome=$porta"
}
python_tls LETTORE_TLS_TAGLIA taglia
python_tls LETTORE_TLS_SPORCA sporca
python_tls LETTORE_TLS_TESTO testo
python_tls LETTORE_TLS_CHIEDE chiede
LETTORE_TLS12_RSA_IMPRONTA=$(impronta "$t/rsa.pem")
LETTORE_TLS12_EC_IMPRONTA=$(impronta "$t/ec.pem")
export LETTORE_TLS12_RSA_IMPRONTA LETTORE_TLS12_EC_IMPRONTA
export WINEDEBUG=-all
wine "$test_exe" --gtest_filter='ConnessioneTlsReale.*' --gtest_brief=0 </dev/null
