#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the Windows build and the demo need;
# with the argument "fuzz" also the compiler of the fuzz target (kept out of CI's installation).
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
pacchetti=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest
  libfmt-dev nlohmann-json3-dev zlib1g-dev libcurl4-openssl-dev libssl-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  snmpsim snmp snmpd
  iproute2 ccache time python3 openssl strace tmux
  libcups2-dev cups-daemon cups-client
)
if [ "${1:-}" = fuzz ]; then pacchetti+=(clang-16 libclang-rt-16-dev); fi
mancanti=()
for p in "${pacchetti[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || mancanti+=("$p")
done
if ((${#mancanti[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${mancanti[@]}"
fi
