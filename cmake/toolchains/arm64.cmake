# Cross build for 64-bit ARM cameras (Debian arm64, aarch64-linux-gnu):
#   cmake -S . -B build/cross-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ILM_CROSS_TRIPLET aarch64-linux-gnu)
set(ILM_DEBIAN_ARCH arm64)
set(ILM_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
