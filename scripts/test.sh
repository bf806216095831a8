#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dipendenze.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLETTORE_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure
