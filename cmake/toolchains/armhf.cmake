# Cross build for 32-bit ARM cameras with hardware floating point (Debian
# armhf, arm-linux-gnueabihf):
#   cmake -S . -B build/cross-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ILM_CROSS_TRIPLET arm-linux-gnueabihf)
set(ILM_DEBIAN_ARCH armhf)
set(ILM_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
