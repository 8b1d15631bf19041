# What the FileCalls test reads: the object files the compiler made. Included by the top-level
# CMakeLists.txt once the test programs are made.
#
# The app's objects: the core's, the window's and main's. The test takes out those of core's
# file modules (src/core/files/) itself.
set(file_calls_objects "$<TARGET_OBJECTS:vantrel_core>" "$<TARGET_OBJECTS:vantrel>")
if(TARGET vantrel_shell)
    list(APPEND file_calls_objects "$<TARGET_OBJECTS:vantrel_shell>")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/file_calls/app_objects.txt
     CONTENT "$<JOIN:${file_calls_objects},\n>\n")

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
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/file_calls/planted_objects.txt
     CONTENT "$<JOIN:$<TARGET_OBJECTS:file_calls_planted>,\n>\n")

if(TARGET layers_file_calls_test)
    # The app's program is built last, so every object of the app is there once it is.
    add_dependencies(layers_file_calls_test vantrel file_calls_planted)
    target_compile_definitions(layers_file_calls_test PRIVATE
        VANTREL_NM="${CMAKE_NM}"
        VANTREL_APP_OBJECTS="${CMAKE_BINARY_DIR}/file_calls/app_objects.txt"
        VANTREL_PLANTED_OBJECTS="${CMAKE_BINARY_DIR}/file_calls/planted_objects.txt")
endif()
