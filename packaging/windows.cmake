# The Windows release archive: cd build-windows && cpack -G ZIP gives
# plim-VERSION-windows-x86_64.zip, a folder holding plim.exe, the README
# with its documents and pictures, the licence, the manual as text, its
# lines ending in CR LF as Windows' editors expect, and the page where
# PLIM_PAGE names it.
find_program(GROFF groff REQUIRED)
find_program(PERL perl REQUIRED)
set(plim_manual ${CMAKE_CURRENT_BINARY_DIR}/doc/plim.txt)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/doc)
add_custom_command(
  OUTPUT ${plim_manual}
  COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${CMAKE_CURRENT_SOURCE_DIR}/plim.1
    | ${PERL} -pe "s/\\n/\\r\\n/" > ${plim_manual}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plim.1
  VERBATIM)
add_custom_target(plim_manual ALL DEPENDS ${plim_manual})

install(TARGETS plim plim-splice RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${plim_manual} DESTINATION .)
include(${CMAKE_CURRENT_LIST_DIR}/documents.cmake)
plim_install_documents(.)
if(PLIM_PAGE)
  install(FILES ${PLIM_PAGE} DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME plim)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME
  "plim-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR ZIP)
include(CPack)
