# The platform's client libraries that the module links: the light-control
# client (liblightcontrol.so) and the parameter client (libparamclient.so).
# With the stand-ins they are the stand-ins' own builds; without, they are
# the platform's, found in the target's library directories (the sysroot),
# or named with -DILM_LIGHTCONTROL_LIBRARY=... -DILM_PARAMCLIENT_LIBRARY=....
#
#   ilm::lightcontrol   ilm::paramclient
set(_clients lightcontrol paramclient)
set(_standins lightcontrol_client param_client)
foreach(client standin IN ZIP_LISTS _clients _standins)
  string(TOUPPER ${client} upper)
  if(TARGET ${standin})
    add_library(ilm::${client} ALIAS ${standin})
    continue()
  endif()
  find_library(ILM_${upper}_LIBRARY ${client} DOC "the platform's lib${client}.so")
  if(NOT ILM_${upper}_LIBRARY)
    message(FATAL_ERROR "lib${client}.so is not in the target's library directories: the "
                        "platform provides it; give -DILM_${upper}_LIBRARY=/path/to/lib${client}.so "
                        "or build the stand-ins (-DILM_BUILD_STANDINS=ON)")
  endif()
  add_library(ilm::${client} SHARED IMPORTED)
  set_target_properties(ilm::${client} PROPERTIES
    IMPORTED_LOCATION ${ILM_${upper}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
endforeach()
