# Cross-compiling for 64-bit Windows on Debian with MinGW-w64 (packages: scripts/install-deps --windows).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DQUORVEL_WINDOWS_DEPS_PREFIX=<prefix of the static libpng, libjpeg and libebur128>
#
# scripts/build-windows does all of this, the third-party libraries included.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers implement std::thread; the default alternative uses the win32 thread model.
set(quorvel_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quorvel_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quorvel_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${quorvel_mingw_triplet}-windres)

# Libraries and headers come from the MinGW tree and the prefix of the static third-party builds,
# never from the build machine; programs (juceaide, pkg-config) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${quorvel_mingw_triplet})
if(QUORVEL_WINDOWS_DEPS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${QUORVEL_WINDOWS_DEPS_PREFIX}")
    set(ENV{PKG_CONFIG_LIBDIR} "${QUORVEL_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/${quorvel_mingw_triplet}/lib/pkgconfig")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's CMake package is the build machine's: its juceaide helper runs here during the build.
if(NOT JUCE_DIR)
    file(GLOB quorvel_juce_dirs /usr/lib/*/cmake/JUCE-*)
    if(quorvel_juce_dirs)
        list(GET quorvel_juce_dirs 0 quorvel_juce_dir)
        set(JUCE_DIR "${quorvel_juce_dir}" CACHE PATH "JUCE's CMake package on the build machine")
    endif()
endif()

# The GCC runtime, the C++ library and winpthreads are linked in, so that the plug-in and the
# programs need nothing beside the Windows system libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Release binaries ship without their symbol tables (they would double the plug-in's size).
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
endforeach()
