# The window's build extras: the page's files and the icon compiled in as a GResource, the build
# fingerprint, and what the window tests link.

# The icon is drawn at build time by a small program of ours.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(vantrel_make_icon ${CMAKE_SOURCE_DIR}/src/shell/icon/make_icon.cpp)
target_link_libraries(vantrel_make_icon PRIVATE PkgConfig::CAIRO)
set(VANTREL_ICON ${GEN_DIR}/resources/icon.png)
add_custom_command(
    OUTPUT ${VANTREL_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GEN_DIR}/resources
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:vantrel_make_icon> ${VANTREL_ICON}
    DEPENDS vantrel_make_icon
    VERBATIM)

# Every file under ui/ goes in under /ai/vantrel/app/ui/.
file(GLOB_RECURSE VANTREL_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
list(SORT VANTREL_UI_FILES)
set(ui_xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND ui_xml "  <gresource prefix=\"/ai/vantrel/app/ui\">\n")
foreach(file ${VANTREL_UI_FILES})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/ui ${file})
    string(APPEND ui_xml "    <file alias=\"${rel}\">ui/${rel}</file>\n")
endforeach()
string(APPEND ui_xml "  </gresource>\n  <gresource prefix=\"/ai/vantrel/app\">\n")
string(APPEND ui_xml "    <file alias=\"icon.png\">resources/icon.png</file>\n")
string(APPEND ui_xml "  </gresource>\n</gresources>\n")
file(GENERATE OUTPUT ${GEN_DIR}/vantrel_ui.gresource.xml CONTENT "${ui_xml}")

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(VANTREL_UI_SOURCE ${GEN_DIR}/vantrel_ui_resource.c)
add_custom_command(
    OUTPUT ${VANTREL_UI_SOURCE}
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --manual-register --c-name vantrel_ui
            --sourcedir ${CMAKE_SOURCE_DIR} --sourcedir ${GEN_DIR}
            --target ${VANTREL_UI_SOURCE} ${GEN_DIR}/vantrel_ui.gresource.xml
    DEPENDS ${VANTREL_UI_FILES} ${VANTREL_ICON} ${GEN_DIR}/vantrel_ui.gresource.xml
    VERBATIM)
set_source_files_properties(${VANTREL_UI_SOURCE} PROPERTIES COMPILE_OPTIONS "-w")
target_sources(vantrel_shell PRIVATE ${VANTREL_UI_SOURCE})

# The build fingerprint main keeps in the image.
string(SHA256 VANTREL_BUILD_FINGERPRINT "vantrel ${PROJECT_VERSION} public")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/main.cpp PROPERTIES
    COMPILE_DEFINITIONS "VANTREL_BUILD_FINGERPRINT=\"${VANTREL_BUILD_FINGERPRINT}\"")

# The window-tour test talks to the X server itself (window facts, closing like a window
# manager); the test targets are made later in the top-level file.
pkg_check_modules(X11 IMPORTED_TARGET x11)
function(vantrel_link_window_tests)
    if(TARGET shell_window_tour_test AND TARGET PkgConfig::X11)
        target_link_libraries(shell_window_tour_test PRIVATE PkgConfig::X11)
        add_dependencies(shell_window_tour_test vantrel)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantrel_link_window_tests)
