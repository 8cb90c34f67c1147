# ZIP and 7z archives for the extraction tests, written at build time with Python's
# zipfile and 7zz, and handed to the tests as a Wine path (Z: is the Linux root).
set(ORVEL_ARCHIVE_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/archives)
add_custom_command(
  OUTPUT ${ORVEL_ARCHIVE_FIXTURES}/stamp
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/make-archive-fixtures.py ${ORVEL_ARCHIVE_FIXTURES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-archive-fixtures.py
  COMMENT "Writing archive fixtures")
add_custom_target(orvel_archive_fixtures DEPENDS ${ORVEL_ARCHIVE_FIXTURES}/stamp)

# Gives a test program the fixtures (ORVEL_ARCHIVE_FIXTURES) and the 7-Zip plugin (ORVEL_7Z_DLL).
function(orvel_use_archive_fixtures target)
  add_dependencies(${target} orvel_archive_fixtures)
  target_compile_definitions(${target} PRIVATE
    "ORVEL_ARCHIVE_FIXTURES=\"Z:${ORVEL_ARCHIVE_FIXTURES}\""
    "ORVEL_7Z_DLL=\"Z:${ORVEL_7Z_DLL}\"")
endfunction()
