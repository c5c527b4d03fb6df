# Third-party libraries outside JUCE, and the helper that lets other targets link the plug-in's
# shared code without compiling JUCE a second time.

# libebur128 comes through pkg-config; in the Windows cross build the toolchain file points pkg-config
# at the static Windows build's prefix.
find_package(PkgConfig QUIET)
if(NOT TARGET quorvel::ebur128)
    if(PkgConfig_FOUND)
        pkg_check_modules(EBUR128 IMPORTED_TARGET libebur128)
    endif()
    add_library(quorvel_ebur128 INTERFACE)
    add_library(quorvel::ebur128 ALIAS quorvel_ebur128)
    if(TARGET PkgConfig::EBUR128)
        target_link_libraries(quorvel_ebur128 INTERFACE PkgConfig::EBUR128)
    else()
        find_path(EBUR128_INCLUDE_DIR ebur128.h REQUIRED)
        find_library(EBUR128_LIBRARY NAMES ebur128 REQUIRED)
        target_include_directories(quorvel_ebur128 INTERFACE "${EBUR128_INCLUDE_DIR}")
        target_link_libraries(quorvel_ebur128 INTERFACE "${EBUR128_LIBRARY}")
    endif()
endif()

# JUCE modules are interface libraries whose sources compile into every target that links them.
# The shared-code target links them privately; this publishes its include paths and definitions
# so that tests and tools can use the already-compiled static library as it is.
function(quorvel_export_usage_requirements target)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    # Not which plug-in formats the target is built for: each format's wrapper target says so for
    # itself, and a wrapper that inherited them all would compile every other format's wrapper into
    # its binary too.
    target_compile_definitions(${target} INTERFACE
        $<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_Build_|^JUCE_SHARED_CODE>)
endfunction()

# Debian's JUCE uses the system's FLAC and Ogg Vorbis instead of its bundled copies (and on Linux
# links the system's libpng and libjpeg itself).
add_library(quorvel_codecs INTERFACE)
if(WIN32)
    # Windows builds link the static zlib, libpng, libjpeg, libFLAC, libvorbis and libogg of the Windows
    # build (scripts/build-windows). JUCE's JPEG loader includes jpeglib.h inside a namespace of its
    # own, while the Windows headers have already declared libjpeg's boolean type globally: the
    # wrapper in cmake/windows/include, found first, supplies the name in that namespace.
    find_library(QUORVEL_ZLIB_LIBRARY NAMES libz.a REQUIRED)
    find_library(QUORVEL_PNG_LIBRARY NAMES libpng16.a libpng.a REQUIRED)
    find_library(QUORVEL_JPEG_LIBRARY NAMES libjpeg.a REQUIRED)
    find_library(QUORVEL_FLAC_LIBRARY NAMES libFLAC.a REQUIRED)
    find_library(QUORVEL_VORBISENC_LIBRARY NAMES libvorbisenc.a REQUIRED)
    find_library(QUORVEL_VORBISFILE_LIBRARY NAMES libvorbisfile.a REQUIRED)
    find_library(QUORVEL_VORBIS_LIBRARY NAMES libvorbis.a REQUIRED)
    find_library(QUORVEL_OGG_LIBRARY NAMES libogg.a REQUIRED)
    find_path(QUORVEL_PNG_INCLUDE_DIR png.h REQUIRED)
    find_path(QUORVEL_JPEG_INCLUDE_DIR jpeglib.h PATH_SUFFIXES libjpeg REQUIRED)
    find_path(QUORVEL_FLAC_INCLUDE_DIR FLAC/all.h REQUIRED)
    find_path(QUORVEL_VORBIS_INCLUDE_DIR vorbis/vorbisenc.h REQUIRED)
    target_include_directories(quorvel_codecs INTERFACE
        ${CMAKE_CURRENT_LIST_DIR}/windows/include ${QUORVEL_JPEG_INCLUDE_DIR} ${QUORVEL_PNG_INCLUDE_DIR}
        ${QUORVEL_FLAC_INCLUDE_DIR} ${QUORVEL_VORBIS_INCLUDE_DIR})
    target_link_libraries(quorvel_codecs INTERFACE
        ${QUORVEL_PNG_LIBRARY} ${QUORVEL_JPEG_LIBRARY} ${QUORVEL_FLAC_LIBRARY} ${QUORVEL_VORBISENC_LIBRARY}
        ${QUORVEL_VORBISFILE_LIBRARY} ${QUORVEL_VORBIS_LIBRARY} ${QUORVEL_OGG_LIBRARY} ${QUORVEL_ZLIB_LIBRARY})
    # The static libFLAC: its headers must not ask for a DLL's imports.
    target_compile_definitions(quorvel_codecs INTERFACE FLAC__NO_DLL=1)
elseif(PkgConfig_FOUND)
    pkg_check_modules(QUORVEL_CODECS IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
    if(TARGET PkgConfig::QUORVEL_CODECS)
        target_link_libraries(quorvel_codecs INTERFACE PkgConfig::QUORVEL_CODECS)
    endif()
endif()
