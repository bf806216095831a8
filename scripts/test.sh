#!/usr/bin/env bash
# The one test command: installs the packages, then builds and runs the whole test suite three
# times — Linux with warnings as errors (g++), Linux under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, which builds the fuzz targets in the same folder and replays
# their seeds once), and the Windows cross build under Wine —, and the scan's tests once more under
# ThreadSanitizer (clang); then the Linux box's Debian packages (amd64 and arm64, the arm64 program
# under qemu).
# Each configuration has its own folder under build/. Ends with ctest's summary of the last run and
# the time of each stage. A failing build stops at once; failing tests are reported and the other
# configurations still run, and the exit code is non-zero if any failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Parallel jobs: one per processor unless LETTORE_LAVORI says otherwise.
lavori="${LETTORE_LAVORI:-$(nproc)}"
inizio=$SECONDS
# Each stage's duration, printed again as a table at the end (also when a build fails).
tappe=()
ultima=$SECONDS
tappa() {
  if ((${#tappe[@]})); then tappe[-1]+=" $((SECONDS - ultima))"; fi
  ultima=$SECONDS
  tappe+=("$1")
  printf '\n== %s (%ds)\n' "$1" $((SECONDS - inizio))
}
riepilogo() {
  tappa fine
  printf '\nTempi per fase (s):\n'
  local t
  for t in "${tappe[@]:0:${#tappe[@]}-1}"; do printf '%6d  %s\n' "${t##* }" "${t% *}"; done
  printf '%6d  totale\n' $((SECONDS - inizio))
}
# Line tables only (-g1): a failing test or a sanitizer report still names file and line, and the
# compiler writes a fraction of the debug information of -g (most of it for JSON and GoogleTest
# templates).
depurazione=(-DCMAKE_CXX_FLAGS_DEBUG=-g1)
falliti=()
prova() {  # prova NAME ctest-arguments...
  local nome=$1
  shift
  ctest "$@" || falliti+=("$nome")
}

trap riepilogo EXIT

tappa "pacchetti"
bash scripts/dipendenze.sh

tappa "compilazione Linux"
cmake -S . -B build/ci-linux -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLETTORE_WERROR=ON "${depurazione[@]}"
cmake --build build/ci-linux -j"$lavori"
tappa "test Linux"
prova Linux --test-dir build/ci-linux --output-on-failure -j"$lavori"

tappa "compilazione con AddressSanitizer e bersagli fuzz (clang)"
# One clang build serves the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer and
# the fuzz targets (libFuzzer, from the same library): each target replays its seeds once (no new
# inputs) among the tests, so a target that no longer builds, or a seed that now crashes, fails here
# instead of at the next fuzzing run. scripts/fuzz.sh does the fuzzing.
cmake -S . -B build/ci-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 \
  -DLETTORE_WERROR=ON "${depurazione[@]}" -DLETTORE_FUZZ=ON
cmake --build build/ci-asan -j"$lavori"
tappa "test con AddressSanitizer e semi dei bersagli fuzz"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  prova AddressSanitizer --test-dir build/ci-asan --output-on-failure -j"$lavori"

tappa "compilazione con ThreadSanitizer (test della scansione)"
# The scan is the only concurrent part; its tests run again with the race detector.
# Only the scan's tests are compiled into this test program, by clang (it compiles the sanitized
# build in two thirds of g++'s time; g++'s warnings are the Linux stage's).
cmake -S . -B build/ci-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 \
  -DLETTORE_FUZZ=OFF -DLETTORE_WERROR=ON "${depurazione[@]}" -DLETTORE_SANITIZER=thread \
  -DLETTORE_TEST_CARTELLE=scoperta
cmake --build build/ci-tsan -j"$lavori" --target lettore_test
tappa "test con ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 \
  prova ThreadSanitizer --test-dir build/ci-tsan --output-on-failure -j"$lavori" \
  -R '^(Scansione|ProvaIndirizzo|ScansioneReale|ScansioneIpp|ScansioneIppReale)\.'

tappa "pacchetto Debian amd64"
# The Linux box: the package's contents, lintian, the units, and (as root) dpkg on this machine.
bash scripts/prova-pacchetto.sh amd64 || falliti+=("Pacchetto amd64")

tappa "arm64 (pacchetto e qemu)"
bash scripts/prova-arm64.sh || falliti+=("arm64")

tappa "compilazione Windows (mingw-w64)"
cmake -S . -B build/ci-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DLETTORE_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DLETTORE_PARTI_WINE="$lavori" \
  -DLETTORE_PROGRAMMA_LINUX="$PWD/build/ci-linux/lettore"
cmake --build build/ci-windows -j"$lavori"
# The program must run on a bare Windows: only system DLLs may be imported.
dll=$(x86_64-w64-mingw32-objdump -p build/ci-windows/lettore.exe | sed -n 's/^\s*DLL Name: //p')
echo "DLL importate: $(echo $dll)"
for d in $dll; do
  case "${d,,}" in
    kernel32.dll | user32.dll | advapi32.dll | shell32.dll | ws2_32.dll | iphlpapi.dll | \
      bcrypt.dll | msvcrt.dll | ole32.dll | shlwapi.dll | winhttp.dll | winspool.drv | \
      secur32.dll | crypt32.dll | api-ms-win-*) ;;
    *) echo "DLL non di sistema: $d" >&2; exit 1 ;;
  esac
done
# A new Wine prefix takes longer to create than a test may last: create it before ctest, and stop
# its server at the end so that nothing outlives the script.
tappa "prefisso Wine"
export WINEPREFIX="$PWD/build/ci-windows/wine" WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; riepilogo' EXIT
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
tappa "test sotto Wine"
if ((${#falliti[@]})); then echo "Test falliti in: ${falliti[*]}" >&2; fi
# The Windows interface listing is compared with the host's own, as Linux lists it.
ip -o -4 addr show >build/ci-windows/interfacce-linux.txt
LETTORE_INTERFACCE_LINUX="Z:$PWD/build/ci-windows/interfacce-linux.txt" \
  prova Windows --test-dir build/ci-windows --output-on-failure -j"$lavori"
((${#falliti[@]} == 0))
