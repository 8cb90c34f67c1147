# Flags every target of the project shares.
add_library(orvel_flags INTERFACE)
target_compile_definitions(orvel_flags INTERFACE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_compile_options(orvel_flags INTERFACE
  -Wall -Wextra $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
# One .exe each, with no MinGW DLL beside it.
target_link_options(orvel_flags INTERFACE -static -static-libgcc -static-libstdc++)

# Sources of a folder: every .cpp but the tests.
function(orvel_folder_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _all EXCLUDE REGEX "_test\\.cpp$")
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# A static library of every non-test source of the current folder.
function(orvel_add_library name)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
  orvel_folder_sources(_src ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_ex IN LISTS A_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "/${_ex}$")
  endforeach()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC orvel_flags ${A_LIBS})
endfunction()

# One GoogleTest program run under Wine by ctest.
#   orvel_add_test(NAME SOURCES ... [LIBS ...] [RC file.rc] [LABELS ...])
function(orvel_add_test name)
  cmake_parse_arguments(A "" "RC;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_RC})
  target_link_libraries(${name} PRIVATE orvel_flags gtest gmock gtest_main ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

# Every *_test.cpp of the current folder becomes its own test program, so that ctest
# runs them side by side.
function(orvel_add_folder_tests prefix)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_t IN LISTS _tests)
    get_filename_component(_n ${_t} NAME_WE)
    if(_n IN_LIST A_EXCLUDE)
      continue()
    endif()
    orvel_add_test(${prefix}_${_n} SOURCES ${_t} LIBS ${A_LIBS})
  endforeach()
endfunction()

# The Windows libraries the suite's code calls into.
add_library(orvel_win_libs INTERFACE)
target_link_libraries(orvel_win_libs INTERFACE
  shlwapi shell32 ole32 oleaut32 uuid advapi32 user32 gdi32 version wintrust crypt32 bcrypt
  iphlpapi winhttp psapi dbghelp userenv wtsapi32 ntdll comctl32 comdlg32 imm32 gdiplus
  msimg32 dxgi ws2_32 rpcrt4)
