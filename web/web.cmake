# The page: plim's filter compiled to WebAssembly twice, with SIMD (the
# filter's own WebAssembly SIMD unit) and without, and both inlined with
# the page's scripts and styles into one file, plim.html. Included by the top
# CMakeLists.txt when it is configured by emcmake.

# Debian's emcc runs its JavaScript optimizer on the Node.js it finds, which
# may not look where Debian keeps that optimizer's parser.
set(plim_node_path NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${plim_node_path})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env ${plim_node_path})

set(plim_web_exports
  plim_answers plim_read_answers plim_failed_read plim_read_start
  plim_read_end plim_factor plim_limit
  plim_listing plim_message plim_chunk plim_chunk_size plim_start_stream
  plim_filter plim_vector_unit plim_make_room plim_sound plim_filtered
  plim_filter_sound plim_columns plim_filtered_sums
  plim_filtered_cross
  plim_take_frames plim_filter_sound_summed plim_summed)
list(TRANSFORM plim_web_exports PREPEND _)
list(JOIN plim_web_exports , plim_web_exports)

function(plim_web_module name)
  add_executable(${name} web/plim_web.cpp src/block_filter.cpp
    ${PLIM_VECTOR_UNIT_SOURCES})
  target_include_directories(${name} PRIVATE src)
  target_compile_features(${name} PRIVATE cxx_std_20)
  set_target_properties(${name} PROPERTIES SUFFIX .wasm)
  # A sound and its filtered copy live in the module's memory, which grows to
  # hold them, up to 2 GiB, as far as its addresses stay positive 32-bit
  # integers for the page's scripts.
  target_link_options(${name} PRIVATE -sSTANDALONE_WASM --no-entry
    -sALLOW_MEMORY_GROWTH -sMAXIMUM_MEMORY=2GB
    -sEXPORTED_FUNCTIONS=${plim_web_exports})
endfunction()

# The unit files are the program's: compiled with SIMD, the WebAssembly
# one holds its unit; every other holds only its unit's absence.
plim_web_module(plim_web_scalar)
plim_web_module(plim_web_simd)
target_compile_options(plim_web_simd PRIVATE -msimd128)

# The filter's unit tests on the SIMD module's unit and on the scalar unit,
# built the same way and run under Node.js, where GoogleTest built by
# emcmake is named (GTest_DIR).
find_package(GTest QUIET)
if(GTest_FOUND)
  enable_testing()
  add_executable(plim_web_tests tests/block_filter_test.cpp
    src/block_filter.cpp ${PLIM_VECTOR_UNIT_SOURCES})
  target_include_directories(plim_web_tests PRIVATE src tests)
  target_compile_features(plim_web_tests PRIVATE cxx_std_20)
  target_compile_options(plim_web_tests PRIVATE -msimd128)
  target_link_libraries(plim_web_tests PRIVATE GTest::gtest_main)
  target_link_options(plim_web_tests PRIVATE -sALLOW_MEMORY_GROWTH -sEXIT_RUNTIME
    -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0)
  add_test(NAME plim_web_tests COMMAND node $<TARGET_FILE:plim_web_tests>)
  set_tests_properties(plim_web_tests PROPERTIES TIMEOUT 900)
endif()

# The page's own packages come from the lock file, installed when missing.
set(web ${CMAKE_CURRENT_SOURCE_DIR}/web)
add_custom_command(
  OUTPUT ${web}/node_modules/.package-lock.json
  COMMAND npm ci --no-audit --no-fund
  DEPENDS ${web}/package.json ${web}/package-lock.json
  WORKING_DIRECTORY ${web}
  COMMENT "Installing the page's packages (npm ci)")
file(GLOB_RECURSE plim_web_sources CONFIGURE_DEPENDS ${web}/src/*)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/plim.html
  COMMAND node ${web}/build.mjs
    --simd $<TARGET_FILE:plim_web_simd>
    --scalar $<TARGET_FILE:plim_web_scalar>
    --out ${CMAKE_CURRENT_BINARY_DIR}/plim.html
  DEPENDS plim_web_simd plim_web_scalar ${web}/build.mjs ${plim_web_sources}
    ${web}/node_modules/.package-lock.json
  COMMENT "Bundling the page into plim.html")
add_custom_target(plim_page ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/plim.html)
