# What the FileCalls test reads: the object files the compiler made. Included by the top-level
# CMakeLists.txt once the test programs are made.
#
# The app's objects: those of every library and program the build makes but the tests' own
# (app_targets.cmake), listed once every target is added, so a library or program added later
# is read too. The test takes out those of core's file modules (src/core/files/) itself.
include(${CMAKE_CURRENT_LIST_DIR}/app_targets.cmake)
function(vantrel_list_file_calls_objects)
    vantrel_app_targets(app_targets)
    set(objects "")
    foreach(target ${app_targets})
        list(APPEND objects "$<TARGET_OBJECTS:${target}>")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/file_calls/app_objects.txt
         CONTENT "$<JOIN:${objects},\n>\n")
    if(TARGET layers_file_calls_test)
        # Every object of the app is there once its targets are built.
        add_dependencies(layers_file_calls_test ${app_targets})
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantrel_list_file_calls_objects)

# The planted calls the rule must name: small objects outside the file modules, compiled like
# the app's and never linked into anything.
file(GLOB file_calls_planted_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/file_calls_planted/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/file_calls_planted/*.cxx)
add_library(file_calls_planted OBJECT ${file_calls_planted_sources})
target_include_directories(file_calls_planted PRIVATE ${ZLIB_INCLUDE_DIRS})
# The opens the C library checks at compile time (open with the flags in a variable becomes
# __open_2 and its kin).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/file_calls_planted/fortified.cpp
    PROPERTIES COMPILE_OPTIONS "-O2;-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2")
# A program declared in a folder of its own (tools/helper) whose sources lie below it in
# src/core/files.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/file_calls_planted/tools/helper)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/file_calls/planted_objects.txt
     CONTENT "$<JOIN:$<TARGET_OBJECTS:file_calls_planted>;$<TARGET_OBJECTS:file_calls_planted_helper>,\n>\n")

if(TARGET layers_file_calls_test)
    add_dependencies(layers_file_calls_test file_calls_planted file_calls_planted_helper)
    target_compile_definitions(layers_file_calls_test PRIVATE
        VANTREL_NM="${CMAKE_NM}"
        VANTREL_CMAKE="${CMAKE_COMMAND}"
        VANTREL_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
        VANTREL_APP_TARGETS_RULE="${CMAKE_CURRENT_LIST_DIR}/app_targets.cmake"
        VANTREL_APP_OBJECTS="${CMAKE_BINARY_DIR}/file_calls/app_objects.txt"
        VANTREL_PLANTED_OBJECTS="${CMAKE_BINARY_DIR}/file_calls/planted_objects.txt")
endif()
