# What an installing program carries as resources: the launcher (BIN 106), the
# uninstaller (BIN 107) and the 7-Zip library (BIN 109). The installer embeds them; tests
# that install for real carry them in the same way:
#   orvel_use_install_resources(target)
set(ORVEL_LAUNCHER_EXE ${CMAKE_BINARY_DIR}/launcher/OrvelLauncher.exe)
set(ORVEL_UNINSTALLER_EXE ${CMAKE_BINARY_DIR}/uninstaller/OrvelUninstaller.exe)
set(ORVEL_INSTALL_RESOURCES_RC "106 BIN \"${ORVEL_LAUNCHER_EXE}\"
107 BIN \"${ORVEL_UNINSTALLER_EXE}\"
109 BIN \"${ORVEL_7Z_DLL}\"")

function(orvel_use_install_resources target)
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_install_resources.rc)
  file(WRITE ${_rc} "${ORVEL_INSTALL_RESOURCES_RC}\n")
  set_source_files_properties(${_rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
    "${ORVEL_LAUNCHER_EXE};${ORVEL_UNINSTALLER_EXE};${ORVEL_7Z_DLL}")
  target_sources(${target} PRIVATE ${_rc})
  add_dependencies(${target} OrvelLauncher OrvelUninstaller)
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
