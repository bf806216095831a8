# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread variant, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static runtime: the .exe needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine. The prefix lives in the build folder, so a fresh machine or a CI clone
# never depends on (or disturbs) the user's ~/.wine; WINEDEBUG=-all keeps Wine's own chatter out of
# the test output. Creating the prefix takes far longer than any test, so scripts/test.sh runs
# `wineboot` on it before ctest (see LETTORE_WINEPREFIX below).
find_program(WINE wine REQUIRED)
set(LETTORE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix for the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${LETTORE_WINEPREFIX}" WINEDEBUG=-all "${WINE}")
