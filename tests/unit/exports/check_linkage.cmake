# The module's dynamic dependencies (readelf -d MODULE, its NEEDED entries):
# every library in REQUIRED (the platform's clients and GLib, which the
# module calls itself) and none matching FORBIDDEN (the gSOAP runtime, which
# the host that loads the module provides: a second copy loaded beside the
# host's would not share its state).
cmake_minimum_required(VERSION 3.25)
foreach(var READELF MODULE REQUIRED FORBIDDEN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_linkage.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -d ${MODULE}
                OUTPUT_VARIABLE listing ERROR_VARIABLE readelf_error RESULT_VARIABLE readelf_result)
if(NOT readelf_result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${MODULE} failed: ${readelf_error}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${listing}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${entry}")
  list(APPEND needed ${name})
endforeach()
if(NOT needed)
  message(FATAL_ERROR "${MODULE} has no NEEDED entries at all:\n${listing}")
endif()

set(report "")
foreach(library IN LISTS REQUIRED)
  if(NOT library IN_LIST needed)
    string(APPEND report "\n  not linked: ${library}")
  endif()
endforeach()
foreach(library IN LISTS needed)
  if(library MATCHES "${FORBIDDEN}")
    string(APPEND report "\n  linked, but the host provides it: ${library}")
  endif()
endforeach()
if(report)
  list(JOIN needed ", " all)
  message(FATAL_ERROR "${MODULE} links the wrong libraries:${report}\n(all NEEDED: ${all})\n"
                      "The module takes gSOAP's headers only (gsoap_headers in cmake/Gsoap.cmake); "
                      "its platform clients come from ilm::lightcontrol and ilm::paramclient.")
endif()
list(JOIN needed ", " all)
message(STATUS "${MODULE} needs: ${all}")
