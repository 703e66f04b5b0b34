# What a service module's build finds the dev component by, installed with it:
#   pkg-config:  impl_wsd_ilm.pc             (pkg-config --cflags --libs impl_wsd_ilm)
#   CMake:       find_package(impl_wsd_ilm)  impl_wsd_ilm::platform (the headers),
#                impl_wsd_ilm::lightcontrol, impl_wsd_ilm::paramclient (the
#                stand-ins' client libraries, when they are built)
# Headers are included as <platform/light_control.h>, as in this tree.
include(CMakePackageConfigHelpers)
set(ILM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/impl_wsd_ilm)

add_library(ilm_platform_headers INTERFACE)
set_target_properties(ilm_platform_headers PROPERTIES EXPORT_NAME platform)
target_include_directories(ilm_platform_headers INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/impl_wsd_ilm>)
target_link_libraries(ilm_platform_headers INTERFACE $<INSTALL_INTERFACE:PkgConfig::GIO>)
install(TARGETS ilm_platform_headers EXPORT impl_wsd_ilm_targets)
if(TARGET lightcontrol_client)
  set_target_properties(lightcontrol_client PROPERTIES EXPORT_NAME lightcontrol)
  set_target_properties(param_client PROPERTIES EXPORT_NAME paramclient)
  # Linking a client library brings its header.
  target_link_libraries(lightcontrol_client INTERFACE ilm_platform_headers)
  target_link_libraries(param_client INTERFACE ilm_platform_headers)
endif()
install(EXPORT impl_wsd_ilm_targets NAMESPACE impl_wsd_ilm:: FILE impl_wsd_ilmTargets.cmake
        DESTINATION ${ILM_CMAKE_PACKAGE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/impl_wsd_ilmConfig.cmake.in
  ${CMAKE_BINARY_DIR}/generated/impl_wsd_ilmConfig.cmake INSTALL_DESTINATION ${ILM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/impl_wsd_ilmConfigVersion.cmake
  VERSION ${ILM_VERSION_NUMBER} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/impl_wsd_ilmConfig.cmake
              ${CMAKE_BINARY_DIR}/generated/impl_wsd_ilmConfigVersion.cmake
        DESTINATION ${ILM_CMAKE_PACKAGE_DIR} COMPONENT dev)

# The .pc file finds the prefix from its own place, so the installed tree
# can move (a DESTDIR, a sysroot, cmake --install --prefix).
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(ILM_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" _up ${_up})
  set(ILM_PC_PREFIX "\${pcfiledir}/${_up}")
endif()
if(TARGET lightcontrol_client)
  set(ILM_PC_LIBS "-L\${libdir} -llightcontrol -lparamclient")
else()
  set(ILM_PC_LIBS "-llightcontrol -lparamclient")  # the platform's, in the target's library path
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/impl_wsd_ilm.pc.in ${CMAKE_BINARY_DIR}/generated/impl_wsd_ilm.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/impl_wsd_ilm.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
