# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compiler and the arm64
# libraries of a multiarch system (apt-get install libzimg-dev:arm64 ...):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
# Programs built here run through qemu-user, which ctest and test discovery use on their own
# (CMAKE_CROSSCOMPILING_EMULATOR). scripts/test-arm64.sh does all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Multiarch keeps the arm64 libraries in /usr/lib/aarch64-linux-gnu beside the host's, so no
# root path is set: the library search follows the architecture folder. pkg-config only
# sees the arm64 .pc files (and the architecture-free ones).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# The programs run with the arm64 C library of the multiarch system (libc6:arm64, which the
# libraries above pull in) and its own loader: the cross toolchain's loader in
# /usr/aarch64-linux-gnu is of another build, and with the multiarch C library it hangs in
# every thread start.
find_program(ZENTROVA_QEMU_AARCH64 qemu-aarch64)
if(ZENTROVA_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTROVA_QEMU_AARCH64} -L /)
endif()
