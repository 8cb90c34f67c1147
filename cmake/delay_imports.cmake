# Windows resolves a program's static imports from the program's own folder first, before
# any of its code runs, except for the DLLs it keeps as known DLLs. A DLL of one of the
# names below, planted beside an installer in a downloads folder, would run in the
# installer, elevated for a machine-wide install. These DLLs are therefore delay-loaded:
# the first call loads them through the hook in framework/system/dll_search.cpp, from System32
# only. A new static import of another such DLL fails e2e_planted_dll_test.
set(ORVEL_DELAY_LOADED_DLLS version wintrust crypt32 bcrypt iphlpapi winhttp dxgi userenv)
# Known DLLs, which no planted file can replace, that a program may still load late for
# speed: a program with the target property ORVEL_DELAY_SHELL_DLLS set links these as
# delay imports too (cmake/orvel.cmake). Loading them costs a new process more than
# everything else of its start under Wine.
set(ORVEL_SHELL_DLLS user32 shell32 ole32 oleaut32 shlwapi)

# GNU ld makes no delay imports itself; dlltool makes a delay-import library from a .def,
# and the .def comes from the toolchain's own import library (every export there is a
# function). Made at configure time, again when the toolchain's library changes. Link
# orvel_delay_<name> where a library needs one of them.
set(ORVEL_DELAY_IMPORT_LIBS)
set(_delay_dir ${CMAKE_BINARY_DIR}/delay_imports)
file(MAKE_DIRECTORY ${_delay_dir})
foreach(_dll IN LISTS ORVEL_DELAY_LOADED_DLLS ORVEL_SHELL_DLLS)
  find_library(ORVEL_IMPORT_LIB_${_dll} NAMES ${_dll} REQUIRED NO_CACHE)
  set(_implib ${ORVEL_IMPORT_LIB_${_dll}})
  set(_delaylib ${_delay_dir}/lib${_dll}_delay.a)
  if(NOT EXISTS ${_delaylib} OR ${_implib} IS_NEWER_THAN ${_delaylib})
    execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${_implib}
                    OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " T [A-Za-z0-9_]+" _functions "${_symbols}")
    list(TRANSFORM _functions REPLACE "^ T " "")
    list(REMOVE_DUPLICATES _functions)
    list(JOIN _functions "\n" _exports)
    file(WRITE ${_delay_dir}/${_dll}.def "LIBRARY ${_dll}.dll\nEXPORTS\n${_exports}\n")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${_delay_dir}/${_dll}.def
                            --dllname ${_dll}.dll --output-delaylib ${_delaylib}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(orvel_delay_${_dll} INTERFACE)
  target_link_libraries(orvel_delay_${_dll} INTERFACE ${_delaylib})
  if(_dll IN_LIST ORVEL_DELAY_LOADED_DLLS)
    list(APPEND ORVEL_DELAY_IMPORT_LIBS orvel_delay_${_dll})
  endif()
endforeach()
