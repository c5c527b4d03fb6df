# The framework's headers (and the test framework's) parsed once per target instead of once per
# source file: most of a source file's compile time goes into them. The framework's own module
# sources are compiled as they come, without the precompiled headers.
option(QUORVEL_PRECOMPILED_HEADERS "Precompile the framework's headers for Quorvel's own sources" ON)

set(QUORVEL_FRAMEWORK_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_gui_basics/juce_gui_basics.h>)

# The shared-code target: Quorvel's sources get the precompiled headers, the framework's module
# sources compiled into the same target do not.
function(quorvel_precompile_shared_code target)
    if(NOT QUORVEL_PRECOMPILED_HEADERS)
        return()
    endif()
    file(GLOB quorvel_framework_sources ${JUCE_MODULES_DIR}/*/*.cpp ${JUCE_MODULES_DIR}/*/*.mm ${JUCE_MODULES_DIR}/*/*.c)
    set_source_files_properties(${quorvel_framework_sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_precompile_headers(${target} PRIVATE ${QUORVEL_FRAMEWORK_HEADERS})
endfunction()

# A library or program of Quorvel's own sources that links the shared code: it uses the
# precompiled headers `owner` made (the shared code's, or for the test programs the first test
# program's, which adds the test framework's), or makes them itself when it is the owner.
function(quorvel_precompile_headers target owner)
    if(NOT QUORVEL_PRECOMPILED_HEADERS)
        return()
    endif()
    if(target STREQUAL owner)
        target_precompile_headers(${target} PRIVATE ${QUORVEL_FRAMEWORK_HEADERS} ${ARGN})
    else()
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
endfunction()
