# Compiler settings every target of ours shares: strict warnings. The presets make them errors
# (CMAKE_COMPILE_WARNING_AS_ERROR), where the compiler is the one we test with; a packager's
# plain build leaves them warnings, so that a newer compiler's new warning does not stop it.
function(quillora_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
endfunction()

# Compiles each header among the target's sources on its own, and twice in a row, with the
# target's include folders and libraries: a header that leans on what happened to be included
# before it, or that lacks its include guard, then fails the build rather than its next user.
# Call it once the target has all its sources and libraries; further arguments are libraries
# the headers need beyond the target's own (those of a library of headers only).
function(quillora_check_headers target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(checks)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE header)
        cmake_path(GET source STEM name)
        set(check ${CMAKE_CURRENT_BINARY_DIR}/${target}_headers/${name}.cpp)
        file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
        list(APPEND checks ${check})
    endforeach()
    if(NOT checks)
        return()
    endif()
    add_library(${target}_headers OBJECT ${checks})
    quillora_target_defaults(${target}_headers)
    # Compiling is the whole check: no moc, no generated forms.
    set_target_properties(${target}_headers PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(${target}_headers PRIVATE ${target} ${ARGN})
        return()
    endif()
    get_target_property(includes ${target} INCLUDE_DIRECTORIES)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    foreach(property includes definitions libraries)
        if(NOT ${property})
            set(${property})
        endif()
    endforeach()
    target_include_directories(${target}_headers PRIVATE ${includes})
    target_compile_definitions(${target}_headers PRIVATE ${definitions})
    target_link_libraries(${target}_headers PRIVATE ${libraries})
endfunction()
