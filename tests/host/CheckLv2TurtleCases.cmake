# Cases of the turtle check (CheckLv2Turtle.cmake), each in a folder of its own made here:
#
#   cmake -DCASE=<case> -DWORK_DIR=<scratch folder> -DSORD_VALIDATE=... -DSCHEMA_DIR=...
#         -DBUNDLE=<our .lv2 folder> -DOWN_URI=... -P CheckLv2TurtleCases.cmake
#
#   besideBrokenBundle   a copy of the vocabularies with another vendor's broken bundle beside
#                        them: our files still pass
#   brokenTurtle         a copy of our bundle whose dsp.ttl is broken (a syntax error, an undefined
#                        property): the check fails and names the fault
#   unknownNamespace     a copy of our bundle whose dsp.ttl declares a namespace no vocabulary
#                        defines: the check fails and names the namespace

cmake_minimum_required(VERSION 3.22)

foreach(variable CASE WORK_DIR SORD_VALIDATE SCHEMA_DIR BUNDLE OWN_URI)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "CheckLv2TurtleCases.cmake needs -D${variable}=...")
    endif()
endforeach()

if(NOT CASE MATCHES "^(besideBrokenBundle|brokenTurtle|unknownNamespace)$")
    message(FATAL_ERROR "No such case: ${CASE}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs the check on a bundle with a schema folder; its output goes to output_out.
function(run_check bundle schema_dir succeeded_out output_out)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DSORD_VALIDATE=${SORD_VALIDATE}" "-DSCHEMA_DIR=${schema_dir}"
                            "-DBUNDLE=${bundle}" "-DOWN_URI=${OWN_URI}" -P "${CMAKE_CURRENT_LIST_DIR}/CheckLv2Turtle.cmake"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(status EQUAL 0)
        set(${succeeded_out} TRUE PARENT_SCOPE)
    else()
        set(${succeeded_out} FALSE PARENT_SCOPE)
    endif()
    set(${output_out} "${output}${errors}" PARENT_SCOPE)
endfunction()

# A copy of our bundle's turtle files with one text in dsp.ttl replaced.
function(copy_bundle_with_changed_dsp folder find replace)
    file(MAKE_DIRECTORY "${folder}")
    file(GLOB turtle "${BUNDLE}/*.ttl")
    file(COPY ${turtle} DESTINATION "${folder}")
    file(READ "${folder}/dsp.ttl" text)
    string(FIND "${text}" "${find}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "dsp.ttl no longer holds '${find}': the case needs another fault to plant")
    endif()
    string(REPLACE "${find}" "${replace}" text "${text}")
    file(WRITE "${folder}/dsp.ttl" "${text}")
endfunction()

function(expect_failure_naming bundle expected)
    run_check("${bundle}" "${SCHEMA_DIR}" succeeded output)
    if(succeeded)
        message(FATAL_ERROR "The check passed a broken bundle (${bundle}):\n${output}")
    endif()
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "The check failed without naming '${expected}':\n${output}")
    endif()
    message(STATUS "Failed as it should:\n${output}")
endfunction()

if(CASE STREQUAL "besideBrokenBundle")
    set(schemas "${WORK_DIR}/lv2")
    file(GLOB bundles LIST_DIRECTORIES true "${SCHEMA_DIR}/*.lv2")
    file(COPY ${bundles} DESTINATION "${schemas}")

    # Another vendor's bundle: a manifest with a syntax error, and a plug-in description that uses
    # a property no vocabulary defines and lacks the name every plug-in needs.
    file(WRITE "${schemas}/broken.lv2/manifest.ttl"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "<urn:example:broken> a lv2:Plugin ; lv2:binary <broken.so> ; rdfs:seeAlso <broken.ttl> ]] .\n")
    file(WRITE "${schemas}/broken.lv2/broken.ttl"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "<urn:example:broken> a lv2:Plugin ;\n"
        "\tlv2:noSuchProperty 3 ;\n"
        "\tlv2:port [ a lv2:InputPort , lv2:ControlPort ; lv2:index 0 ] .\n")

    # The bundle is broken indeed: validating the whole folder, as a plain glob would, fails.
    file(GLOB_RECURSE everything "${schemas}/*.ttl")
    execute_process(COMMAND "${SORD_VALIDATE}" -l ${everything}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(output MATCHES "Found 0 errors" AND NOT errors MATCHES "error")
        message(FATAL_ERROR "The planted bundle validates: the case no longer tests anything\n${output}${errors}")
    endif()

    run_check("${BUNDLE}" "${schemas}" succeeded output)
    if(NOT succeeded)
        message(FATAL_ERROR "Another vendor's broken bundle beside the vocabularies failed our check:\n${output}")
    endif()
    if(output MATCHES "broken\\.lv2")
        message(FATAL_ERROR "The check read the other vendor's bundle:\n${output}")
    endif()
elseif(CASE STREQUAL "brokenTurtle")
    copy_bundle_with_changed_dsp("${WORK_DIR}/syntax.lv2" "lv2:symbol \"input\" ;" "lv2:symbol \"input\" ;; ]] .")
    expect_failure_naming("${WORK_DIR}/syntax.lv2" "syntax.lv2/dsp\\.ttl")

    copy_bundle_with_changed_dsp("${WORK_DIR}/undefined.lv2" "lv2:symbol \"input\" ;" "lv2:symbl \"input\" ;")
    expect_failure_naming("${WORK_DIR}/undefined.lv2" "lv2core#symbl")
elseif(CASE STREQUAL "unknownNamespace")
    copy_bundle_with_changed_dsp("${WORK_DIR}/namespace.lv2" "@prefix lv2:"
        "@prefix mystery: <http://example.org/mystery#> .\n@prefix lv2:")
    expect_failure_naming("${WORK_DIR}/namespace.lv2" "dsp\\.ttl declares the namespace <http://example\\.org/mystery#>")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
