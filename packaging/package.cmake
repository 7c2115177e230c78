# The man page, the licence, the changelog and the documents as a Debian
# package wants them (compressed where Debian's policy says so), and the
# package itself:
# cd build && cpack -G DEB. A static build (PLIM_STATIC) makes the release
# archive instead, with the licence beside them as well:
# cd build && cpack -G TGZ gives plim-VERSION-linux-ARCH.tar.gz.
find_program(GZIP gzip REQUIRED)
set(plim_doc ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${plim_doc}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${plim_doc}/copyright COPYONLY)
# -n keeps the file name and time out of the archive, so the result is the
# same on every build.
add_custom_command(
  OUTPUT ${plim_doc}/plim.1.gz ${plim_doc}/plim-splice.1.gz ${plim_doc}/changelog.gz
  COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/plim.1 > ${plim_doc}/plim.1.gz
  COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/plim-splice.1 > ${plim_doc}/plim-splice.1.gz
  COMMAND ${GZIP} -9nc ${plim_doc}/changelog > ${plim_doc}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plim.1 ${CMAKE_CURRENT_SOURCE_DIR}/plim-splice.1 ${plim_doc}/changelog
  VERBATIM)
add_custom_target(plim_doc ALL DEPENDS ${plim_doc}/plim.1.gz ${plim_doc}/plim-splice.1.gz ${plim_doc}/changelog.gz)

install(FILES ${plim_doc}/plim.1.gz ${plim_doc}/plim-splice.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README, with the documents and pictures beside it where it looks for
# them, goes into the package and the archive alike; the archive has the
# licence too, which a Debian package carries in its copyright file.
install(FILES ${plim_doc}/copyright ${plim_doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(${CMAKE_CURRENT_LIST_DIR}/documents.cmake)
plim_install_documents(${CMAKE_INSTALL_DOCDIR})
if(PLIM_PAGE)
  install(FILES ${PLIM_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/plim)
endif()
if(PLIM_STATIC)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME plim)
set(CPACK_PACKAGE_CONTACT "${PLIM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "change the volume of 8-bit sample data and smooth away spikes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "plim reads a file of raw 8-bit unsigned samples (128 is zero), scales every
sample by a volume factor and keeps it inside a window, the spike limit,
around the average of its two neighbours, so that one pass both changes the
loudness and smooths away clicks and spikes. It asks its three questions on
the console, so it can be typed at or fed from a script, and streams files of
any size in blocks of 20000 bytes. It is meant for raw dumps from old
machines and samplers and for 8-bit sound data converted with SoX.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The archive is named for the machine in the words of `uname -m`, but for
# 32-bit ARM, where Debian's names tell its two kinds apart (the toolchain
# files set PLIM_ARCHIVE_ARCH).
if(NOT PLIM_ARCHIVE_ARCH)
  set(PLIM_ARCHIVE_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME
  "plim-${PROJECT_VERSION}-linux-${PLIM_ARCHIVE_ARCH}")
# The package installs under /usr; the archive unpacks to a folder of its
# own holding bin/ and share/.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_prefix.cmake)
include(CPack)
