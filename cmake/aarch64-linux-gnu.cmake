# Cross-building for 64-bit ARM Linux (Debian arm64) with Debian's
# g++-aarch64-linux-gnu; the programs then run under qemu-aarch64.
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(PLIM_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PLIM_CROSS_QEMU qemu-aarch64)
set(PLIM_ARCHIVE_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
