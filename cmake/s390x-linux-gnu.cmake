# Cross-building for IBM Z Linux (Debian s390x) with Debian's g++-s390x-linux-
# gnu; the programs then run under qemu-s390x.
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(PLIM_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PLIM_CROSS_QEMU qemu-s390x)
set(PLIM_ARCHIVE_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
