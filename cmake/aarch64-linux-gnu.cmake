# Cross build for 64-bit ARM Linux (arm64 boxes) with Debian's crossbuild-essential-arm64 and the
# arm64 libraries installed through multiarch (/usr/lib/aarch64-linux-gnu, beside the amd64 ones).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config (FindCURL asks it) reads the arm64 .pc files, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# Programs of this machine, libraries and headers of arm64 only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Tests run under qemu's user-mode emulation, with the loader and libraries of the multiarch arm64
# packages (/lib/ld-linux-aarch64.so.1, /lib/aarch64-linux-gnu). Not with -L /usr/aarch64-linux-gnu:
# that loader belongs to the cross compiler's own C library, an older build than the multiarch
# libc6:arm64 it would then load, and the two disagree on their shared state (the first
# pthread_create loops forever).
find_program(QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QEMU_AARCH64}")
