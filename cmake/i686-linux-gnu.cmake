# Cross-building for 32-bit x86 Linux (Debian i386) with Debian's
# g++-i686-linux-gnu; the programs then run under qemu-i386.
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
set(PLIM_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PLIM_CROSS_QEMU qemu-i386)
set(PLIM_ARCHIVE_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
