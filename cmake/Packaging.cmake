# Debian packages, one per install component (scripts/package.sh makes them):
#   impl-wsd-ilm         module: the service module, its WSDL and XSD
#   impl-wsd-ilm-devkit  devkit: the platform stand-ins, camera-up, ilmctl
#   impl-wsd-ilm-dev     dev:    the platform interface headers
# each with a -dbgsym package holding its binaries' debug information.
#
# Depends come from dpkg-shlibdeps. For a cross build it reads the
# sysroot's libraries and the dpkg database that scripts/sysroot.sh writes
# beside them (ILM_SYSROOT/var/lib/dpkg; packaging/cpack_environment.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME impl-wsd-ilm)
set(CPACK_PACKAGE_VERSION ${ILM_VERSION})
set(CPACK_PACKAGE_VENDOR "impl_wsd_ilm developers")
set(CPACK_PACKAGE_CONTACT "impl_wsd_ilm developers <impl-wsd-ilm@example.com>")
# CPack's default summary, which the DEB generator puts before no package's
# description: each component's first description line is its synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# Directories that install() makes; the rest of the staging tree takes the
# umask, which scripts/package.sh sets to 022.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL module)
if(ILM_BUILD_STANDINS)
  list(APPEND CPACK_COMPONENTS_ALL devkit)
endif()
list(APPEND CPACK_COMPONENTS_ALL dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A cross toolchain file names the target's Debian architecture.
if(ILM_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ILM_DEBIAN_ARCH})
endif()

# Stripped binaries, their debug information in -dbgsym packages (with a
# debuglink), split by the target's binutils.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_OBJCOPY})
set(CPACK_READELF_EXECUTABLE ${CMAKE_READELF})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The module needs the platform's client libraries, which a camera's
# platform provides: dpkg-shlibdeps finds the stand-ins' builds and, as no
# package holds them, adds no dependency for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/standins/lightcontrol ${CMAKE_BINARY_DIR}/standins/paramstore)
if(ILM_SYSROOT)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
       ${ILM_SYSROOT}/lib/${ILM_CROSS_TRIPLET} ${ILM_SYSROOT}/usr/lib/${ILM_CROSS_TRIPLET})
  set(CPACK_ILM_HOST_ARCH ${ILM_DEBIAN_ARCH})
  set(CPACK_ILM_DPKG_ADMINDIR ${ILM_SYSROOT}/var/lib/dpkg)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_environment.cmake)

# Description: the synopsis, then the long text (CPack indents it).
set(CPACK_DEBIAN_MODULE_PACKAGE_NAME impl-wsd-ilm)
set(CPACK_COMPONENT_MODULE_DESCRIPTION [=[light-control SOAP service module for a camera's web-service host
impl_wsd_ilm.so implements the light service (prefix ilm): 22 SOAP
operations for a network camera's infrared illuminators, with their WSDL
and XSD. The web-service host that loads it provides the gSOAP runtime;
the camera's platform provides liblightcontrol.so.0 and libparamclient.so.]=])

set(CPACK_DEBIAN_DEVKIT_PACKAGE_NAME impl-wsd-ilm-devkit)
set(CPACK_COMPONENT_DEVKIT_DESCRIPTION [=[camera platform stand-ins for developing the light service module
Plays the camera's platform on an ordinary Linux machine, on a private
D-Bus: a development web-service host (wsd-host), the light-control daemon
and its client library, the camera's D-Bus services, a parameter store,
the browser console ilm-console, camera-up to start them and the SOAP
client ilmctl.]=])
set(CPACK_DEBIAN_DEVKIT_PACKAGE_DEPENDS "impl-wsd-ilm (= ${ILM_VERSION}), dbus-daemon, python3")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME impl-wsd-ilm-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION [=[platform interface headers for building camera service modules
The interfaces of the camera's web-service host, light-control client and
parameter client, as the light service module builds against them.]=])
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libglib2.0-dev")
if(ILM_BUILD_STANDINS)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", impl-wsd-ilm-devkit (= ${ILM_VERSION})")
endif()

# The devkit's shared libraries: a shlibs file, and ldconfig runs through
# dpkg's trigger (CPack also writes postinst and postrm scripts that call
# it: see the devkit's lintian overrides).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVKIT_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/devkit/triggers)

# Each package's copyright (machine-readable, the licence from LICENSE),
# Debian changelog (from CHANGELOG.md) and lintian overrides.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _ilm_copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" ILM_COPYRIGHT "${_ilm_copyright_line}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _ilm_license)
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n+" "" _ilm_license "${_ilm_license}")
string(REGEX REPLACE "\n+$" "" _ilm_license "${_ilm_license}")
string(REGEX REPLACE "\n\n" "\n.\n" _ilm_license "${_ilm_license}")
string(REGEX REPLACE "\n" "\n " _ilm_license "${_ilm_license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
file(APPEND ${CMAKE_BINARY_DIR}/packaging/copyright " ${_ilm_license}\n")

# The changelog's newest entry is dated by the commit (or SOURCE_DATE_EPOCH).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_ilm_epoch $ENV{SOURCE_DATE_EPOCH})
elseif(ILM_GIT_COMMIT)
  execute_process(COMMAND ${ILM_GIT} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE _ilm_epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CHANGELOG.md _ilm_epoch "%s" UTC)
endif()

set(_ilm_doc_outputs)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(doc ${CMAKE_BINARY_DIR}/packaging/${package})
  add_custom_command(OUTPUT ${doc}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${doc}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.py
            ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${package} ${ILM_VERSION} "${CPACK_PACKAGE_CONTACT}"
            ${_ilm_epoch} ${doc}/changelog
    COMMAND gzip -9nf ${doc}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.py
    COMMENT "Debian changelog of ${package}" VERBATIM)
  list(APPEND _ilm_doc_outputs ${doc}/changelog.gz)
  install(FILES ${doc}/changelog.gz ${CMAKE_BINARY_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/${component}/lintian-overrides)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${component}/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
  endif()
endforeach()
add_custom_target(ilm_package_docs ALL DEPENDS ${_ilm_doc_outputs})

set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_post_build.cmake)
set(CPACK_ILM_SOURCE_DATE_EPOCH ${_ilm_epoch})

include(CPack)
