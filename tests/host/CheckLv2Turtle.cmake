# Validates the turtle files of an LV2 bundle against the LV2 vocabularies they use, and only those.
#
#   cmake -DSORD_VALIDATE=<sord_validate> -DSCHEMA_DIR=<folder of the LV2 vocabularies>
#         -DBUNDLE=<our .lv2 folder> -DOWN_URI=<the plug-in's URI> -P CheckLv2Turtle.cmake
#
# The schema folder (typically /usr/lib/lv2) also holds other plug-ins' bundles, whose files are
# none of our business: only the vocabularies named below are read from it. They are the ones whose
# namespaces our files declare (and the lv2plug.in terms they name in full), with the vocabularies
# those in turn declare, down to RDF, RDFS, OWL and XSD. A namespace of ours that no vocabulary here
# defines fails the check; so does anything sord_validate reports.

cmake_minimum_required(VERSION 3.22)

foreach(variable SORD_VALIDATE SCHEMA_DIR BUNDLE OWN_URI)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "CheckLv2Turtle.cmake needs -D${variable}=...")
    endif()
endforeach()

# The vocabularies outside lv2plug.in, all in lv2-dev's schemas.lv2: namespace, file.
set(schema_vocabularies
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#" rdf.ttl
    "http://www.w3.org/2000/01/rdf-schema#" rdfs.ttl
    "http://www.w3.org/2002/07/owl#" owl.ttl
    "http://www.w3.org/2001/XMLSchema#" xsd.ttl
    "http://purl.org/dc/terms/" dct.ttl
    "http://usefulinc.com/ns/doap#" doap.ttl
    "http://xmlns.com/foaf/0.1/" foaf.ttl)

# The vocabulary file (relative to SCHEMA_DIR) that defines an IRI's namespace, and the ontology it
# names, or empty ones. LV2's own live in bundles named after them: core.lv2/lv2core.ttl, and
# NAME.lv2/NAME.ttl for http://lv2plug.in/ns/ext/NAME and http://lv2plug.in/ns/extensions/NAME.
function(vocabulary_of iri file_out ontology_out)
    set(file "")
    set(ontology "")
    if(iri MATCHES "^(http://lv2plug\\.in/ns/lv2core)([#/].*)?$")
        set(file "core.lv2/lv2core.ttl")
        set(ontology "${CMAKE_MATCH_1}")
    elseif(iri MATCHES "^(http://lv2plug\\.in/ns/(ext|extensions)/([A-Za-z0-9_-]+))([#/].*)?$")
        set(file "${CMAKE_MATCH_3}.lv2/${CMAKE_MATCH_3}.ttl")
        set(ontology "${CMAKE_MATCH_1}")
    else()
        set(entries ${schema_vocabularies})
        while(entries)
            list(POP_FRONT entries namespace name)
            string(LENGTH "${namespace}" length)
            string(SUBSTRING "${iri}" 0 ${length} start)
            string(REGEX REPLACE "[#/]$" "" bare "${namespace}")
            if(start STREQUAL namespace OR iri STREQUAL bare)
                set(file "schemas.lv2/${name}")
                set(ontology "${bare}")
                break()
            endif()
        endwhile()
    endif()
    set(${file_out} "${file}" PARENT_SCOPE)
    set(${ontology_out} "${ontology}" PARENT_SCOPE)
endfunction()

# The namespaces a turtle file declares, and the absolute IRIs it names in full.
function(iris_of path declared_out named_out)
    file(READ "${path}" text)
    string(REGEX MATCHALL "@prefix[ \t]+[A-Za-z0-9_-]*:[ \t]*<[^>]*>" prefixes "${text}")
    set(declared "")
    foreach(prefix IN LISTS prefixes)
        string(REGEX REPLACE ".*<([^>]*)>" "\\1" namespace "${prefix}")
        list(APPEND declared "${namespace}")
    endforeach()
    string(REGEX REPLACE "@prefix[^\n]*" "" body "${text}")
    string(REGEX MATCHALL "<[A-Za-z][A-Za-z0-9+.-]*:[^>]*>" named "${body}")
    list(TRANSFORM named REPLACE "^<(.*)>$" "\\1")
    set(${declared_out} "${declared}" PARENT_SCOPE)
    set(${named_out} "${named}" PARENT_SCOPE)
endfunction()

file(GLOB ours "${BUNDLE}/*.ttl")
if(NOT ours)
    message(FATAL_ERROR "No turtle files in ${BUNDLE}")
endif()

# Our files: every declared namespace is ours or a vocabulary's; a term named in full counts when
# it is in a known vocabulary (other absolute IRIs, such as a homepage, are plain resources).
set(vocabularies "")
foreach(path IN LISTS ours)
    get_filename_component(name "${path}" NAME)
    iris_of("${path}" declared named)
    foreach(iri IN LISTS declared named)
        string(FIND "${iri}" "${OWN_URI}" own)
        if(own EQUAL 0)
            continue()
        endif()
        vocabulary_of("${iri}" file ontology)
        if(file STREQUAL "")
            if(iri IN_LIST declared)
                message(FATAL_ERROR "${name} declares the namespace <${iri}>, which none of the LV2 vocabularies "
                                    "this check reads defines (see the table in ${CMAKE_CURRENT_LIST_FILE})")
            endif()
            continue()
        endif()
        if(NOT EXISTS "${SCHEMA_DIR}/${file}")
            message(FATAL_ERROR "${name} uses <${iri}>, defined by ${file}, which ${SCHEMA_DIR} lacks "
                                "(the LV2 vocabularies come with lv2-dev: run scripts/install-deps)")
        endif()
        file(READ "${SCHEMA_DIR}/${file}" vocabulary)
        string(FIND "${vocabulary}" "<${ontology}" defines)
        if(defines EQUAL -1)
            message(FATAL_ERROR "${name} uses <${iri}>, but ${SCHEMA_DIR}/${file} does not define <${ontology}>")
        endif()
        list(APPEND vocabularies "${file}")
    endforeach()
endforeach()

# The vocabularies the chosen ones declare in turn, down to RDF, RDFS, OWL and XSD.
list(APPEND vocabularies schemas.lv2/rdf.ttl schemas.lv2/rdfs.ttl schemas.lv2/owl.ttl schemas.lv2/xsd.ttl)
list(REMOVE_DUPLICATES vocabularies)
set(pending ${vocabularies})
while(pending)
    list(POP_FRONT pending vocabulary)
    iris_of("${SCHEMA_DIR}/${vocabulary}" declared named)
    foreach(namespace IN LISTS declared)
        vocabulary_of("${namespace}" file ontology)
        if(NOT file STREQUAL "" AND EXISTS "${SCHEMA_DIR}/${file}" AND NOT file IN_LIST vocabularies)
            list(APPEND vocabularies "${file}")
            list(APPEND pending "${file}")
        endif()
    endforeach()
endwhile()
list(SORT vocabularies)

set(arguments "")
foreach(vocabulary IN LISTS vocabularies)
    list(APPEND arguments "${SCHEMA_DIR}/${vocabulary}")
endforeach()

# sord_validate's exit status misses some errors (a syntax error, for one): its report is read too.
execute_process(COMMAND "${SORD_VALIDATE}" -l ${arguments} ${ours}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE ";" " " list "${vocabularies}")
message(STATUS "Vocabularies read from ${SCHEMA_DIR}: ${list}")
if(NOT status EQUAL 0 OR NOT output MATCHES "Found 0 errors" OR errors MATCHES "error")
    message("${errors}${output}")
    message(FATAL_ERROR "The turtle files in ${BUNDLE} do not validate against the LV2 vocabularies "
                        "(sord_validate exit status ${status}, its report above)")
endif()
message(STATUS "${output}")
