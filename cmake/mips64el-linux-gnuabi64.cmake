# Cross-building for 64-bit little-endian MIPS Linux (Debian mips64el) with
# Debian's g++-mips64el-linux-gnuabi64; the programs then run under qemu-
# mips64el.
#   cmake -S . -B build-mips64el --toolchain cmake/mips64el-linux-gnuabi64.cmake
set(PLIM_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(PLIM_CROSS_QEMU qemu-mips64el)
set(PLIM_ARCHIVE_ARCH mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
