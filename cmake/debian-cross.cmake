# What every cross build with Debian's g++-TRIPLET shares. Each
# architecture's toolchain file names PLIM_CROSS_TRIPLET (the GNU triplet),
# CMAKE_SYSTEM_PROCESSOR, PLIM_CROSS_QEMU (the qemu-user program that runs
# its binaries, which CMake and CTest then call for them) and
# PLIM_ARCHIVE_ARCH (the release archive's name for it), then includes
# this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PLIM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PLIM_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${PLIM_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PLIM_CROSS_QEMU} -L /usr/${PLIM_CROSS_TRIPLET})
