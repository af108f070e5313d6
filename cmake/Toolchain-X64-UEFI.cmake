# Cross toolchain for Quorlane's firmware images: clang++ compiling for the
# x86-64 Windows/PE target (the object format UEFI images are made of) and
# lld-link writing the PE32+ image. Nothing of the host's C++ runtime or
# system headers is used: every image is freestanding.
#
#   cmake -S . -B build/fw --toolchain cmake/Toolchain-X64-UEFI.cmake
#
# The compile and link flags themselves live in cmake/Quorlane.cmake.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# LLVM 19 (Debian 12 and 13 both carry 1:19.1.7): one compiler on both
# releases gives the same image bytes. Another release is refused by the
# version check in cmake/Quorlane.cmake.
find_program(QUORLANE_UEFI_CXX NAMES clang++-19 PATHS /usr/lib/llvm-19/bin REQUIRED)
find_program(QUORLANE_UEFI_LINKER NAMES lld-link-19 PATHS /usr/lib/llvm-19/bin REQUIRED)
find_program(QUORLANE_UEFI_AR NAMES llvm-ar-19 PATHS /usr/lib/llvm-19/bin REQUIRED)

set(CMAKE_CXX_COMPILER ${QUORLANE_UEFI_CXX})
# The target goes into the flags themselves: CMake does not pass
# CMAKE_CXX_COMPILER_TARGET to a clang that simulates MSVC.
set(CMAKE_CXX_FLAGS_INIT --target=x86_64-unknown-windows)
set(CMAKE_LINKER ${QUORLANE_UEFI_LINKER})
set(CMAKE_AR ${QUORLANE_UEFI_AR})

# The compiler check links nothing: there is no C runtime to link against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# lld-link is called directly, not through the compiler driver, so that no
# default library or MSVC runtime is ever named on the link line.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> /nologo <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXECUTABLE_SUFFIX_CXX .efi)

# Tells the one build description (CMakeLists.txt) to declare the images.
set(QUORLANE_FIRMWARE ON)
