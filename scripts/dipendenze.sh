#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the Windows build, the fuzz targets (clang
# with libFuzzer: the test command builds them and replays their seeds) and the demo need. The
# argument "fuzz", which scripts/fuzz.sh passes, is still accepted and adds nothing.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
pacchetti=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest
  libfmt-dev nlohmann-json3-dev zlib1g-dev libcurl4-openssl-dev libssl-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  snmpsim snmp snmpd
  iproute2 ccache time python3 openssl strace tmux
  clang-16 libclang-rt-16-dev
  libcups2-dev  # the print queues of the computer, through libcups
)
# A real IPP printer and the reference IPP client for the IPP tests (ippeveprinter needs a D-Bus
# bus; the tests start a private one) and bc for scripts/bench-ipp.sh.
pacchetti+=(cups-ipp-utils dbus bc)
# scripts/bench-rapporto.sh compares the site report with jq on the same saved readings.
pacchetti+=(jq)
# The scan's IPP tests: a CUPS scheduler with a queue (a print server is no printer) and socat to
# show the IPP printer on port 631 of other loopback addresses.
pacchetti+=(cups-daemon cups-client socat)
# The site report's page in a real browser (headless chromium, with a font for its screenshots)
# and pngquant for the README's picture of it (scripts/schermata-rapporto.sh).
pacchetti+=(chromium fonts-dejavu-core pngquant)
# The Debian package of the Linux box: dpkg-dev computes its dependencies (dpkg-shlibdeps) and
# names the arm64 build's, lintian checks it, systemd's tools check its units offline
# (systemd-analyze, systemctl --root), file tells the architecture of its program.
pacchetti+=(lintian systemd file dpkg-dev)
# The arm64 build: Debian's cross compiler, the arm64 libraries the program and its tests link
# (multiarch, beside the amd64 ones) and qemu to run the arm64 programs here.
pacchetti+=(crossbuild-essential-arm64 qemu-user-static)
arm64=(libfmt-dev zlib1g-dev libcurl4-openssl-dev libssl-dev libcups2-dev libgtest-dev libgmock-dev)
for p in "${arm64[@]}"; do pacchetti+=("$p:arm64"); done
mancanti=()
for p in "${pacchetti[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || mancanti+=("$p")
done
if ((${#mancanti[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
  fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${mancanti[@]}"
fi
