# Runs EMULATOR PROGRAM --version ARGS and fails unless it exits 0 and prints
# exactly "NAME (EXPECTED)" with EXPECTED "project version"; for
# ilm_add_version_test().
cmake_minimum_required(VERSION 3.25)
string(REPLACE " " ";" expected_words "${EXPECTED}")
list(GET expected_words 0 project)
list(GET expected_words 1 version)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --version ${ARGS}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result TIMEOUT 30)
set(want "${NAME} (${project}) ${version}\n")
if(NOT result EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "${PROGRAM} --version: exit ${result}, printed \"${out}\" (stderr \"${err}\"); "
                      "wanted exit 0 and \"${want}\"")
endif()
