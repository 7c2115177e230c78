# Cross-building for 64-bit little-endian POWER Linux (Debian ppc64el) with
# Debian's g++-powerpc64le-linux-gnu; the programs then run under qemu-
# ppc64le.
#   cmake -S . -B build-ppc64le --toolchain cmake/powerpc64le-linux-gnu.cmake
set(PLIM_CROSS_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(PLIM_CROSS_QEMU qemu-ppc64le)
set(PLIM_ARCHIVE_ARCH ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
