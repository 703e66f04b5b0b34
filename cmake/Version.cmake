# The project's one version, for every program's --version: ilm_version, an
# interface library carrying the generated ilm_version.h.
set(ILM_VERSION_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ilm_version.h.in ${ILM_VERSION_INCLUDE_DIR}/ilm_version.h @ONLY)
add_library(ilm_version INTERFACE)
target_include_directories(ilm_version INTERFACE ${ILM_VERSION_INCLUDE_DIR})

# ilm_add_version_test(PROGRAM): a unit test that PROGRAM --version (under the
# cross build's emulator) exits 0 printing "PROGRAM (impl_wsd_ilm) VERSION".
function(ilm_add_version_test program)
  add_test(NAME version_${program}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            -DEXPECTED=${PROJECT_NAME}\ ${PROJECT_VERSION}
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_version.cmake)
  set_tests_properties(version_${program} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()
