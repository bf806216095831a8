#!/usr/bin/env bash
# Runs the whole Linux test program of the arm64 build here, under qemu-aarch64-static with the
# arm64 libraries (the multiarch packages scripts/dipendenze.sh installs), and prints GoogleTest's summary. The build is a Debug one in build/arm64/ (its own
# folder: the package's build stays as scripts/pacchetto.sh left it). Arguments are passed to the
# test program (--gtest_filter=...). The tests start the built program through qemu too (the
# build's lettore-emulato; the kernel here has no binfmt_misc entry for arm64). Under qemu's
# user-mode emulation a command that does not exist still seems to start and ends with status
# 127 (qemu runs posix_spawn's vfork as a fork, which cannot report the failed exec): the tests
# of that case fail here, and the summary names them.
set -euo pipefail
cd "$(dirname "$0")/.."

lavori="${LETTORE_LAVORI:-2}"
cmake -S . -B build/arm64 -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DLETTORE_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake >/dev/null
cmake --build build/arm64 -j"$lavori" --target lettore lettore_test ricevitore_prova
cd build/arm64
# The multiarch arm64 loader and libraries (see cmake/aarch64-linux-gnu.cmake for why not -L).
exec qemu-aarch64-static ./lettore_test "$@"
