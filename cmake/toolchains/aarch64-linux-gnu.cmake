# Cross build for 64-bit ARM Linux (Raspberry Pi 3, 4 and 5 on a 64-bit system, ARM
# laptops and servers) from an x86-64 Debian machine, with Debian's cross compilers
# (crossbuild-essential-arm64) and the arm64 libraries installed through multiarch
# (dpkg --add-architecture arm64; scripts/common.sh installs both):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# The code is for the ARMv8.0 baseline, the compiler's default: nothing is tuned to a
# particular core. The build runs two arm64 programs of its own (JUCE's VST3 manifest
# helper and the icon renderer) through qemu-user (Debian's qemu-user-static), which
# finds the arm64 C library where multiarch puts it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkg-config reads the arm64 libraries' files (JUCE clears this again for the helper
# it builds for the build machine).
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

find_program(VELMARIND_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VELMARIND_QEMU_AARCH64}")

# Expressions are rounded as written: GCC would otherwise fuse multiplies and adds (as in
# the gate's envelope) into single-rounding instructions, which x86-64's baseline lacks,
# and the arm64 gate's samples would differ from the x86-64 one's in the last bits.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
