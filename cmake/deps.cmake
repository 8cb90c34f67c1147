# Libraries built from Debian's source packages by tools/setup.sh, cached outside the clone.
set(ORVEL_DEPS_DIR "$ENV{ORVEL_DEPS_DIR}" CACHE PATH "Prefix of the MinGW-built dependencies")
if(NOT ORVEL_DEPS_DIR)
  set(ORVEL_DEPS_DIR /var/cache/orvel-deps CACHE PATH "" FORCE)
endif()
set(ORVEL_DEPS_PREFIX ${ORVEL_DEPS_DIR}/prefix)
if(NOT EXISTS ${ORVEL_DEPS_PREFIX}/lib/libcjson_os.a OR NOT EXISTS ${ORVEL_DEPS_PREFIX}/lib/libre2_os.a)
  message(FATAL_ERROR "Dependencies missing in ${ORVEL_DEPS_PREFIX}: run tools/setup.sh")
endif()

function(orvel_import_lib target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${ORVEL_DEPS_PREFIX}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${ORVEL_DEPS_PREFIX}/include)
endfunction()

orvel_import_lib(dep_cjson libcjson_os.a)
orvel_import_lib(dep_jsoncpp libjsoncpp_os.a)
orvel_import_lib(dep_zstd libzstd.a)
orvel_import_lib(dep_zlib libz_os.a)
orvel_import_lib(dep_minizip libminizip_os.a)
target_link_libraries(dep_minizip INTERFACE dep_zlib)
orvel_import_lib(dep_tinyxml2 libtinyxml2_os.a)
orvel_import_lib(dep_re2 libre2_os.a)
orvel_import_lib(dep_mbedcrypto libmbedcrypto.a)
target_link_libraries(dep_mbedcrypto INTERFACE orvel_delay_bcrypt)

# 7-Zip's extract-only 7z plugin is loaded at run time; its source tree gives the client
# the interface headers.
set(ORVEL_7Z_DLL ${ORVEL_DEPS_PREFIX}/bin/7zxa_os.dll)
if(NOT EXISTS ${ORVEL_7Z_DLL})
  message(FATAL_ERROR "${ORVEL_7Z_DLL} missing: run tools/setup.sh")
endif()
set(ORVEL_7ZIP_SRC ${ORVEL_DEPS_DIR}/7zip-src)

# stb_image is a header-only Debian package.
add_library(dep_stb INTERFACE)
target_include_directories(dep_stb SYSTEM INTERFACE /usr/include/stb)

# GoogleTest from Debian's source, cross-built with the project.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
