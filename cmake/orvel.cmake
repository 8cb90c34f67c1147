# Flags every target of the project shares.
add_library(orvel_flags INTERFACE)
target_compile_definitions(orvel_flags INTERFACE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_compile_options(orvel_flags INTERFACE
  -Wall -Wextra $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
# The code the shipped programs are made of: optimised for size, every function and
# datum in its own section, so that their links drop what nothing calls. The tests link
# the same libraries; their own sources keep the build type's flags.
set(ORVEL_SIZE_FLAGS $<$<NOT:$<CONFIG:Debug>>:-Os> -ffunction-sections -fdata-sections)
# One .exe each, with no MinGW DLL beside it.
target_link_options(orvel_flags INTERFACE -static -static-libgcc -static-libstdc++)

# Sources of a folder: every .cpp but the tests.
function(orvel_folder_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _all EXCLUDE REGEX "_test\\.cpp$")
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# A static library of every non-test source of the current folder and of its sub-folders
# named in DIRS (the rooms of a large folder).
#   orvel_add_library(name [DIRS dir ...] [LIBS ...] [EXCLUDE file ...])
function(orvel_add_library name)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE;DIRS" ${ARGN})
  orvel_folder_sources(_src ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_dir IN LISTS A_DIRS)
    orvel_folder_sources(_room ${CMAKE_CURRENT_SOURCE_DIR}/${_dir})
    list(APPEND _src ${_room})
  endforeach()
  foreach(_ex IN LISTS A_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "/${_ex}$")
  endforeach()
  add_library(${name} STATIC ${_src})
  target_compile_options(${name} PRIVATE ${ORVEL_SIZE_FLAGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC orvel_flags ${A_LIBS})
endfunction()

# One GoogleTest program run under Wine by ctest.
#   orvel_add_test(NAME SOURCES ... [LIBS ...] [RC file.rc] [LABELS ...] [OWN_WINE])
# OWN_WINE: on a wineserver, prefix and display of its own (tools/own-display.sh), for a
# program that asks Wine for every handle of every process. Wine's server dies on that
# question while some process of it has no handle yet (one that is just starting), and
# on the shared server, where the other tests start programs all the time, it would take
# every running test with it.
# SMALL_DISK size: as OWN_WINE, with a tmpfs of that size (such as 8m) that the program
# finds in ORVEL_SMALL_DISK (tools/small-disk.sh), for cases of a full disk.
function(orvel_add_test name)
  cmake_parse_arguments(A "OWN_WINE" "RC;TIMEOUT;SMALL_DISK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_RC})
  target_link_libraries(${name} PRIVATE orvel_flags gtest gmock gtest_main ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                        "${CMAKE_SOURCE_DIR}/tools/wine-run.sh;--gtest")
  if(A_SMALL_DISK)
    add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tools/small-disk.sh ${A_SMALL_DISK}
             bash ${CMAKE_SOURCE_DIR}/tools/own-display.sh
             ${CMAKE_SOURCE_DIR}/tools/wine-run.sh --gtest $<TARGET_FILE:${name}>)
  elseif(A_OWN_WINE)
    add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tools/own-display.sh
             ${CMAKE_SOURCE_DIR}/tools/wine-run.sh --gtest $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

# Every *_test.cpp of the current folder and of its sub-folders named in DIRS becomes its
# own test program, PREFIX_NAME whatever its room, so that ctest runs them side by side.
function(orvel_add_folder_tests prefix)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE;DIRS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_dir IN LISTS A_DIRS)
    file(GLOB _room CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*_test.cpp)
    list(APPEND _tests ${_room})
  endforeach()
  foreach(_t IN LISTS _tests)
    get_filename_component(_n ${_t} NAME_WE)
    if(_n IN_LIST A_EXCLUDE)
      continue()
    endif()
    orvel_add_test(${prefix}_${_n} SOURCES ${_t} LIBS ${A_LIBS})
  endforeach()
endfunction()

# A folder with Linux symbolic links, made afresh by a set-up test before the tests that
# need it (Wine shows such a link as a directory link); they find its Windows path in
# ORVEL_LINK_FIXTURE. The commands run in the folder.
#   orvel_add_link_fixture(name dir "shell commands" TESTS test ...)
function(orvel_add_link_fixture name dir commands)
  cmake_parse_arguments(A "" "" "TESTS" ${ARGN})
  add_test(NAME ${name} COMMAND sh -c "rm -rf '${dir}' && mkdir -p '${dir}' && cd '${dir}' && ${commands}")
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${name})
  string(REPLACE "/" "\\" _win "Z:${dir}")
  set_tests_properties(${A_TESTS} PROPERTIES FIXTURES_REQUIRED ${name} ENVIRONMENT "ORVEL_LINK_FIXTURE=${_win}")
endfunction()

# The Windows libraries the suite's code calls into; those that are no known DLLs are
# delay-loaded from System32 (cmake/delay_imports.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/delay_imports.cmake)
# The shell-side DLLs come as delay imports for the program being linked when it sets
# ORVEL_DELAY_SHELL_DLLS (evaluated for that program, so every library it links agrees).
add_library(orvel_win_libs INTERFACE)
set(_delay_shell $<BOOL:$<TARGET_PROPERTY:ORVEL_DELAY_SHELL_DLLS>>)
foreach(_dll IN LISTS ORVEL_SHELL_DLLS)
  target_link_libraries(orvel_win_libs INTERFACE
    "$<IF:${_delay_shell},$<TARGET_PROPERTY:orvel_delay_${_dll},INTERFACE_LINK_LIBRARIES>,${_dll}>")
endforeach()
target_link_libraries(orvel_win_libs INTERFACE
  uuid advapi32 gdi32 ${ORVEL_DELAY_IMPORT_LIBS}
  psapi dbghelp wtsapi32 ntdll comctl32 comdlg32 imm32 gdiplus msimg32 ws2_32 rpcrt4)

# A Windows GUI program with the suite's embedded resources: the product configuration
# (104) and the UI texts (110). Tests build variants with fixture JSON or none.
# SHIPPED marks the three programs that reach users: linked without debug information
# and without the code nothing calls (tests and their variants keep both for debugging).
#   orvel_add_program(target OUTPUT_NAME name MAIN main.cpp LIBS ... [SHIPPED]
#                     [CONFIG_JSON file|NONE] [TEXTS_JSON file|NONE] [RC_EXTRA text])
function(orvel_add_program target)
  cmake_parse_arguments(A "SHIPPED" "OUTPUT_NAME;MAIN;CONFIG_JSON;TEXTS_JSON;RC_EXTRA" "LIBS" ${ARGN})
  if(NOT A_CONFIG_JSON)
    set(A_CONFIG_JSON ${CMAKE_SOURCE_DIR}/resources/product_config.json)
  endif()
  if(NOT A_TEXTS_JSON)
    set(A_TEXTS_JSON ${CMAKE_SOURCE_DIR}/resources/ui_texts.json)
  endif()
  set(ORVEL_RC_CONFIG "")
  set(ORVEL_RC_TEXTS "")
  set(_deps "")
  if(NOT A_CONFIG_JSON STREQUAL "NONE")
    set(ORVEL_RC_CONFIG "104 BIN \"${A_CONFIG_JSON}\"")
    list(APPEND _deps ${A_CONFIG_JSON})
  endif()
  if(NOT A_TEXTS_JSON STREQUAL "NONE")
    set(ORVEL_RC_TEXTS "110 BIN \"${A_TEXTS_JSON}\"")
    list(APPEND _deps ${A_TEXTS_JSON})
  endif()
  set(ORVEL_RC_EXTRA "${A_RC_EXTRA}")
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/program.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS "${_deps}")
  add_executable(${target} WIN32 ${A_MAIN} ${_rc})
  target_compile_options(${target} PRIVATE ${ORVEL_SIZE_FLAGS})
  target_link_libraries(${target} PRIVATE orvel_flags ${A_LIBS})
  target_link_options(${target} PRIVATE -municode)
  if(A_SHIPPED)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/framework/app/terminate_handler.cpp)
    target_link_options(${target} PRIVATE -s -Wl,--gc-sections)
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()
