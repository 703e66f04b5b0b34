# Shared part of the Debian cross toolchain files (arm64.cmake, armhf.cmake),
# which set ILM_CROSS_TRIPLET, ILM_DEBIAN_ARCH, ILM_QEMU and
# CMAKE_SYSTEM_PROCESSOR before including it.
#
# Compilers: Debian's g++-TRIPLET. Target libraries and headers: the sysroot
# ILM_SYSROOT (default build/sysroot-ARCH, made by scripts/sysroot.sh).
# Build-machine tools (soapcpp2, gdbus-codegen, python3, pkg-config) come
# from the build machine. Target programs that tests run go through
# qemu-user (ILM_QEMU -L SYSROOT); no binfmt_misc is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ILM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ILM_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ILM_CROSS_TRIPLET})
# GNUInstallDirs chooses Debian's multiarch library directory for native
# builds only; the target is Debian too.
set(CMAKE_INSTALL_LIBDIR lib/${ILM_CROSS_TRIPLET} CACHE PATH "Object code libraries (lib/TRIPLET on Debian)")

if(NOT ILM_SYSROOT)
  if(DEFINED ENV{ILM_SYSROOT})
    set(ILM_SYSROOT $ENV{ILM_SYSROOT})
  else()
    get_filename_component(ILM_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../build/sysroot-${ILM_DEBIAN_ARCH}
                           ABSOLUTE)
  endif()
endif()
if(NOT EXISTS ${ILM_SYSROOT}/usr/include)
  message(FATAL_ERROR "no sysroot at ${ILM_SYSROOT}: make it with scripts/sysroot.sh ${ILM_DEBIAN_ARCH} "
                      "${ILM_SYSROOT}, or name one with -DILM_SYSROOT=DIR")
endif()
# try_compile projects read this file again and need the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ILM_SYSROOT ILM_CROSS_TRIPLET ILM_DEBIAN_ARCH ILM_QEMU)
set(CMAKE_SYSROOT ${ILM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${ILM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build machine's pkg-config, reading the target's .pc files only.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ILM_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${ILM_SYSROOT}/usr/lib/${ILM_CROSS_TRIPLET}/pkgconfig:${ILM_SYSROOT}/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

find_program(ILM_QEMU_PROGRAM ${ILM_QEMU})
if(ILM_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ILM_QEMU_PROGRAM} -L ${ILM_SYSROOT})
endif()
