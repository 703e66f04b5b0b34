# ilm_check_gsoap_release(SOAPCPP2_OUTPUT RUNTIME_HEADER SOAPCPP2): stops the
# configuration unless the release soapcpp2 prints (-V) is the release that
# the runtime's stdsoap2.h defines (GSOAP_VERSION 208124 is 2.8.124).
#
# Also a script, for its test:
#   cmake -DSOAPCPP2_OUTPUT=2.8.124 -DRUNTIME_HEADER=stdsoap2.h -P GsoapRelease.cmake
function(ilm_check_gsoap_release soapcpp2_output runtime_header soapcpp2)
  if(NOT soapcpp2_output MATCHES "([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "${soapcpp2} -V printed no release (\"${soapcpp2_output}\"): "
                        "is it gSOAP's soapcpp2?")
  endif()
  set(generator "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
  if(NOT EXISTS "${runtime_header}")
    message(FATAL_ERROR "the gSOAP runtime's stdsoap2.h was not found (\"${runtime_header}\"): "
                        "install the target's libgsoap-dev (into the sysroot when cross-compiling)")
  endif()
  file(STRINGS "${runtime_header}" define REGEX "^#define GSOAP_VERSION [0-9]+")
  if(NOT define MATCHES "GSOAP_VERSION ([0-9]+)")
    message(FATAL_ERROR "${runtime_header} defines no GSOAP_VERSION: not a gSOAP runtime header")
  endif()
  set(number ${CMAKE_MATCH_1})
  math(EXPR major "${number} / 100000")
  math(EXPR minor "${number} / 1000 % 100")
  math(EXPR patch "${number} % 1000")
  set(runtime "${major}.${minor}.${patch}")
  if(NOT generator VERSION_EQUAL runtime)
    message(FATAL_ERROR "soapcpp2 ${generator} (${soapcpp2}) does not match the gSOAP runtime "
                        "${runtime} (${runtime_header}): generated code only works with its own "
                        "release; use the soapcpp2 of the target's gSOAP release")
  endif()
  message(STATUS "gSOAP ${runtime}: soapcpp2 and runtime agree")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  ilm_check_gsoap_release("${SOAPCPP2_OUTPUT}" "${RUNTIME_HEADER}" soapcpp2)
endif()
