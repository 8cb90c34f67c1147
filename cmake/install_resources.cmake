# What an installing program carries as resources: the launcher (BIN 106), the
# uninstaller (BIN 107) and the 7-Zip library (BIN 109), packed by
# tools/pack-resource.py (they would otherwise be most of the installer's size). The
# launcher and the uninstaller share most of their code, so they are packed as one
# stream (BIN 108), 88 KB smaller than two; 106 and 107 say where each lies in it. The
# installer embeds them; tests that install for real carry them in the same way:
#   orvel_use_install_resources(target)
set(_packed ${CMAKE_BINARY_DIR}/install_resources)
set(ORVEL_INSTALL_RESOURCES_PACKED ${_packed}/programs.packed ${_packed}/OrvelLauncher.exe.slice
    ${_packed}/OrvelUninstaller.exe.slice ${_packed}/7zxa.dll.packed)
add_custom_command(OUTPUT ${_packed}/programs.packed ${_packed}/OrvelLauncher.exe.slice
                          ${_packed}/OrvelUninstaller.exe.slice
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_packed}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/pack-resource.py --together 108 ${_packed}/programs.packed
          $<TARGET_FILE:OrvelLauncher>=${_packed}/OrvelLauncher.exe.slice
          $<TARGET_FILE:OrvelUninstaller>=${_packed}/OrvelUninstaller.exe.slice
  DEPENDS OrvelLauncher OrvelUninstaller ${CMAKE_SOURCE_DIR}/tools/pack-resource.py
  COMMENT "Packing the launcher and the uninstaller for the installer's resources" VERBATIM)
add_custom_command(OUTPUT ${_packed}/7zxa.dll.packed
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_packed}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/pack-resource.py ${ORVEL_7Z_DLL} ${_packed}/7zxa.dll.packed
  DEPENDS ${ORVEL_7Z_DLL} ${CMAKE_SOURCE_DIR}/tools/pack-resource.py
  COMMENT "Packing 7zxa.dll for the installer's resources" VERBATIM)
add_custom_target(orvel_install_resources DEPENDS ${ORVEL_INSTALL_RESOURCES_PACKED})
set(ORVEL_INSTALL_RESOURCES_RC "106 BIN \"${_packed}/OrvelLauncher.exe.slice\"
107 BIN \"${_packed}/OrvelUninstaller.exe.slice\"
108 BIN \"${_packed}/programs.packed\"
109 BIN \"${_packed}/7zxa.dll.packed\"")

function(orvel_use_install_resources target)
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_install_resources.rc)
  file(WRITE ${_rc} "${ORVEL_INSTALL_RESOURCES_RC}\n")
  set_source_files_properties(${_rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
    "${ORVEL_INSTALL_RESOURCES_PACKED}")
  target_sources(${target} PRIVATE ${_rc})
  add_dependencies(${target} orvel_install_resources)
endfunction()

# The stand-in application packed as the version service's packages are, one 7z and one
# zip per version (tools/make-test-packages.py), with packages.json naming their MD5s.
set(ORVEL_TEST_PACKAGES ${CMAKE_BINARY_DIR}/fixtures/packages)
add_custom_command(
  OUTPUT ${ORVEL_TEST_PACKAGES}/stamp
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/make-test-packages.py ${ORVEL_TEST_PACKAGES}
          1.0.0=$<TARGET_FILE:mivo_stand_in_1_0_0> 2.0.0=$<TARGET_FILE:mivo_stand_in_2_0_0>
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-test-packages.py mivo_stand_in_1_0_0 mivo_stand_in_2_0_0
  COMMENT "Packing the stand-in application")
add_custom_target(orvel_test_packages DEPENDS ${ORVEL_TEST_PACKAGES}/stamp)

# Gives a test program the packages (ORVEL_TEST_PACKAGES, a Wine path).
function(orvel_use_test_packages target)
  add_dependencies(${target} orvel_test_packages)
  target_compile_definitions(${target} PRIVATE "ORVEL_TEST_PACKAGES=\"Z:${ORVEL_TEST_PACKAGES}\"")
endfunction()
