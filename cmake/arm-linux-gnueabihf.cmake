# Cross-building for 32-bit ARM Linux with hardware floating point (Debian
# armhf) with Debian's g++-arm-linux-gnueabihf; the programs then run under
# qemu-arm.
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(PLIM_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(PLIM_CROSS_QEMU qemu-arm)
set(PLIM_ARCHIVE_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
