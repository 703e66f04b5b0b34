# Debian packages, one per install component (scripts/package.sh makes them):
#   impl-wsd-ilm         module: the service module, its WSDL and XSD
#   impl-wsd-ilm-devkit  devkit: the platform stand-ins, camera-up, ilmctl
#   impl-wsd-ilm-dev     dev:    the platform interface headers
# Dependencies are written out rather than computed with dpkg-shlibdeps,
# which cannot read a cross target's libraries from a bare sysroot.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME impl-wsd-ilm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "impl_wsd_ilm developers")
set(CPACK_PACKAGE_CONTACT "impl_wsd_ilm developers <impl-wsd-ilm@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL module)
if(ILM_BUILD_STANDINS)
  list(APPEND CPACK_COMPONENTS_ALL devkit)
endif()
list(APPEND CPACK_COMPONENTS_ALL dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# A cross toolchain file names the target's Debian architecture.
if(ILM_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ILM_DEBIAN_ARCH})
endif()

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME impl-wsd-ilm)
set(CPACK_COMPONENT_MODULE_DESCRIPTION
    "Light-control SOAP service module (impl_wsd_ilm.so) for the camera's web-service host\n"
    "Loaded by the host, which provides the gSOAP runtime; needs the platform's\n"
    "liblightcontrol.so.0 and libparamclient.so.")
set(CPACK_DEBIAN_MODULE_PACKAGE_DEPENDS "libglib2.0-0 (>= 2.74)")

set(CPACK_DEBIAN_DEVKIT_PACKAGE_NAME impl-wsd-ilm-devkit)
set(CPACK_COMPONENT_DEVKIT_DESCRIPTION
    "Stand-ins of the camera platform for the light service module\n"
    "A development web-service host, the light-control daemon and client library, the\n"
    "camera's D-Bus services, a parameter store, camera-up and the client ilmctl.")
set(CPACK_DEBIAN_DEVKIT_PACKAGE_DEPENDS
    "impl-wsd-ilm (= ${PROJECT_VERSION}), libglib2.0-0 (>= 2.74), libgsoap-${GSOAP_VERSION}, libssl3, libstdc++6, dbus-daemon, python3")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME impl-wsd-ilm-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Platform interface headers for building service modules\n"
    "The web-service host, light-control client and parameter client interfaces.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libglib2.0-dev")
if(ILM_BUILD_STANDINS)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", impl-wsd-ilm-devkit (= ${PROJECT_VERSION})")
endif()

include(CPack)
