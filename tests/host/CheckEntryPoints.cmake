# Each plug-in binary exports its own format's entry points and no other format's: a host that
# scans one format's folder must not find a second plug-in in a binary of another.
#   cmake -DNM=nm -DVST3=path/Quorvel.so -DLV2=path/libQuorvel.so -P CheckEntryPoints.cmake
set(vst3_entries GetPluginFactory ModuleEntry ModuleExit)
set(lv2_entries lv2_descriptor lv2ui_descriptor)

function(check_exports binary own_entries foreign_entries)
    execute_process(COMMAND ${NM} -D --defined-only ${binary} RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} could not read ${binary}: ${errors}")
    endif()
    foreach(entry IN LISTS own_entries)
        if(NOT listing MATCHES " T ${entry}\n")
            message(FATAL_ERROR "${binary} does not export ${entry}")
        endif()
    endforeach()
    foreach(entry IN LISTS foreign_entries)
        if(listing MATCHES " ${entry}\n")
            message(FATAL_ERROR "${binary} exports ${entry}, another format's entry point")
        endif()
    endforeach()
endfunction()

check_exports(${VST3} "${vst3_entries}" "${lv2_entries}")
check_exports(${LV2} "${lv2_entries}" "${vst3_entries}")
message(STATUS "each binary exports only its own format's entry points")
