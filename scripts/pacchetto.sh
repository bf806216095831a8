#!/usr/bin/env bash
# Builds the Debian package of the Linux box: scripts/pacchetto.sh [amd64|arm64] (default amd64)
# makes a Release program for the package (LETTORE_PACCHETTO=ON: updates come from the package
# manager) in build/pacchetto-<arch>/ and build/pacchetto-<arch>/lettore_<version>_<arch>.deb with
# CPack. arm64 is cross-built with Debian's aarch64-linux-gnu compiler and the arm64 libraries
# installed beside the amd64 ones (scripts/dipendenze.sh installs both). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-amd64}"
lavori="${LETTORE_LAVORI:-$(nproc)}"
# Warnings are errors in the Debug builds of the test command; at -O3 g++ 12 raises false
# -Wrestrict and -Wstringop-overflow reports inside libstdc++'s string code, so not here.
# -O2 as Debian builds its packages: -O3 makes no reading faster (the program waits on the
# network) and takes longer to compile.
opzioni=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DLETTORE_WERROR=OFF
  -DLETTORE_PACCHETTO=ON)
case "$arch" in
  amd64) ;;
  arm64)
    opzioni+=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
    # dpkg-shlibdeps looks up the libraries of the package's architecture, not of this machine.
    eval "$(dpkg-architecture -aarm64 -s 2>/dev/null)"
    ;;
  *) echo "uso: scripts/pacchetto.sh [amd64|arm64]" >&2; exit 2 ;;
esac

cartella="build/pacchetto-$arch"
cmake -S . -B "$cartella" -G Ninja "${opzioni[@]}" >/dev/null
cmake --build "$cartella" -j"$lavori" --target lettore lettore_changelog
(cd "$cartella" && cpack -G DEB >/dev/null)
versione=$(sed -n 's/^project(lettore VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
pacchetto="$cartella/lettore_${versione}_${arch}.deb"
test -f "$pacchetto"
echo "$pacchetto"
