# The documents the packages install beside the program, one list for the
# Debian package and the Linux archives (package.cmake) and the Windows zip
# (windows.cmake): the README and the contributors' guide, and in docs/, as
# in the source tree so that their links hold where they are installed,
# the documents the README links to and every picture they show.
# tests/doc_recipes.py fails where a document shows a picture, or the
# README links to a document, that is not named here.
set(PLIM_DOCUMENTS
  README.md
  CONTRIBUTING.md)
set(PLIM_DOCS_FOLDER
  docs/building.md
  docs/design.md
  docs/limits.md
  docs/page.md
  docs/performance.md
  docs/testing.md
  docs/workflows.md
  docs/limit-guide.png
  docs/page-400.png
  docs/page-click.png
  docs/page-dark.png
  docs/page-forced-colours.png
  docs/page-many-files.png
  docs/page-phone-side.png
  docs/page-phone.png
  docs/page.png
  docs/spike-limits.png)

# Installs the documents under `destination`, the docs/ folder beneath it.
function(plim_install_documents destination)
  list(TRANSFORM PLIM_DOCUMENTS PREPEND ${PROJECT_SOURCE_DIR}/
    OUTPUT_VARIABLE documents)
  list(TRANSFORM PLIM_DOCS_FOLDER PREPEND ${PROJECT_SOURCE_DIR}/
    OUTPUT_VARIABLE folder)
  install(FILES ${documents} DESTINATION ${destination})
  install(FILES ${folder} DESTINATION ${destination}/docs)
endfunction()
