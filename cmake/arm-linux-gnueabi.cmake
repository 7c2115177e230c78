# Cross-building for 32-bit ARM Linux with software floating point (Debian
# armel) with Debian's g++-arm-linux-gnueabi; the programs then run under
# qemu-arm.
#   cmake -S . -B build-armel --toolchain cmake/arm-linux-gnueabi.cmake
set(PLIM_CROSS_TRIPLET arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(PLIM_CROSS_QEMU qemu-arm)
set(PLIM_ARCHIVE_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
