# Read by cpack (CPACK_PROJECT_CONFIG_FILE): in a cross build, dpkg-shlibdeps
# takes the target's architecture and reads the sysroot's dpkg database
# (scripts/sysroot.sh) to name the packages that hold its libraries.
if(CPACK_ILM_DPKG_ADMINDIR)
  if(NOT EXISTS ${CPACK_ILM_DPKG_ADMINDIR}/status)
    message(FATAL_ERROR "no dpkg database in ${CPACK_ILM_DPKG_ADMINDIR}: make the sysroot again "
                        "with scripts/sysroot.sh")
  endif()
  set(ENV{DEB_HOST_ARCH} ${CPACK_ILM_HOST_ARCH})
  set(ENV{DPKG_ADMINDIR} ${CPACK_ILM_DPKG_ADMINDIR})
endif()
