# Cross-building for 64-bit RISC-V Linux (Debian riscv64) with Debian's
# g++-riscv64-linux-gnu; the programs then run under qemu-riscv64.
#   cmake -S . -B build-riscv64 --toolchain cmake/riscv64-linux-gnu.cmake
set(PLIM_CROSS_TRIPLET riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(PLIM_CROSS_QEMU qemu-riscv64)
set(PLIM_ARCHIVE_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
