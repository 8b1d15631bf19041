# The window's build extras: the page's files and the icon compiled in as a GResource, the build
# fingerprint, and what the window tests link.

# The window icon is drawn by scripts/make-art and committed.
set(VANTREL_ICON ${CMAKE_SOURCE_DIR}/icons/icon.png)

# What the build adds to the page beside ui/: the fonts, copied from the pinned npm packages
# that scripts/run and scripts/test install with `npm ci`, and the edition note.
set(VANTREL_PAGE_BUILT ${GEN_DIR}/page)
option(VANTREL_REQUIRE_FONTS "Fail when the page's fonts are not installed in node_modules" OFF)
set(VANTREL_FONT_PACKAGES ${CMAKE_SOURCE_DIR}/node_modules CACHE PATH
    "The node_modules folder that holds the page's font packages")
set(font_map
    "@fontsource/ibm-plex-sans-condensed/files/ibm-plex-sans-condensed-latin-600-normal.woff2=fonts/plex-cond-600.woff2"
    "@fontsource/ibm-plex-sans-condensed/files/ibm-plex-sans-condensed-latin-700-normal.woff2=fonts/plex-cond-700.woff2"
    "@fontsource-variable/ibm-plex-sans/files/ibm-plex-sans-latin-wght-normal.woff2=fonts/plex-sans-var.woff2"
    "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2=fonts/plex-mono-400.woff2"
    "@fontsource-variable/ibm-plex-sans/LICENSE=fonts/OFL.txt")
set(VANTREL_PAGE_BUILT_FILES "")
set(missing_fonts "")
foreach(pair ${font_map})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(EXISTS ${VANTREL_FONT_PACKAGES}/${from})
        configure_file(${VANTREL_FONT_PACKAGES}/${from} ${VANTREL_PAGE_BUILT}/${to} COPYONLY)
        list(APPEND VANTREL_PAGE_BUILT_FILES ${to})
    else()
        file(REMOVE ${VANTREL_PAGE_BUILT}/${to})
        list(APPEND missing_fonts ${from})
    endif()
endforeach()
if(missing_fonts)
    if(VANTREL_REQUIRE_FONTS)
        message(FATAL_ERROR "The page's fonts are missing (${missing_fonts}): run `npm ci` in "
                            "${CMAKE_SOURCE_DIR}")
    endif()
    message(STATUS "The page's fonts are not installed; run `npm ci` to embed them")
    set(VANTREL_FONTS_EMBEDDED 0)
else()
    set(VANTREL_FONTS_EMBEDDED 1)
endif()

# The page names the maker's site and the chat invite host, which come from the cache variables.
configure_file(${CMAKE_SOURCE_DIR}/ui/index.html ${VANTREL_PAGE_BUILT}/index.html @ONLY)
list(APPEND VANTREL_PAGE_BUILT_FILES index.html)

file(GLOB_RECURSE VANTREL_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
list(SORT VANTREL_UI_FILES)
set(VANTREL_UI_AS_IS ${VANTREL_UI_FILES})
list(REMOVE_ITEM VANTREL_UI_AS_IS ${CMAKE_SOURCE_DIR}/ui/index.html)
add_custom_command(
    OUTPUT ${VANTREL_PAGE_BUILT}/edition.json
    COMMAND ${CMAKE_COMMAND} -DUI=${CMAKE_SOURCE_DIR}/ui -DOUT=${VANTREL_PAGE_BUILT}/edition.json
            -P ${CMAKE_SOURCE_DIR}/cmake/edition.cmake
    DEPENDS ${VANTREL_UI_FILES} ${CMAKE_SOURCE_DIR}/cmake/edition.cmake
    VERBATIM)
list(APPEND VANTREL_PAGE_BUILT_FILES edition.json)

# Every file under ui/ (the page as configured above) and every built file goes in under
# /ai/vantrel/app/ui/.
set(ui_xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND ui_xml "  <gresource prefix=\"/ai/vantrel/app/ui\">\n")
foreach(file ${VANTREL_UI_AS_IS})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/ui ${file})
    string(APPEND ui_xml "    <file alias=\"${rel}\">ui/${rel}</file>\n")
endforeach()
set(built_deps "")
foreach(rel ${VANTREL_PAGE_BUILT_FILES})
    string(APPEND ui_xml "    <file alias=\"${rel}\">page/${rel}</file>\n")
    list(APPEND built_deps ${VANTREL_PAGE_BUILT}/${rel})
endforeach()
string(APPEND ui_xml "  </gresource>\n  <gresource prefix=\"/ai/vantrel/app\">\n")
string(APPEND ui_xml "    <file alias=\"icon.png\">icons/icon.png</file>\n")
string(APPEND ui_xml "  </gresource>\n</gresources>\n")
file(GENERATE OUTPUT ${GEN_DIR}/vantrel_ui.gresource.xml CONTENT "${ui_xml}")

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(VANTREL_UI_SOURCE ${GEN_DIR}/vantrel_ui_resource.c)
add_custom_command(
    OUTPUT ${VANTREL_UI_SOURCE}
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --manual-register --c-name vantrel_ui
            --sourcedir ${CMAKE_SOURCE_DIR} --sourcedir ${GEN_DIR}
            --target ${VANTREL_UI_SOURCE} ${GEN_DIR}/vantrel_ui.gresource.xml
    DEPENDS ${VANTREL_UI_FILES} ${built_deps} ${VANTREL_ICON}
            ${GEN_DIR}/vantrel_ui.gresource.xml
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
        target_compile_definitions(shell_window_tour_test PRIVATE
            VANTREL_FONTS_EMBEDDED=${VANTREL_FONTS_EMBEDDED})
        add_dependencies(shell_window_tour_test vantrel)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantrel_link_window_tests)

# The start-up benchmark's yardstick: a bare WebKitGTK window loading an empty page.
if(VANTREL_TESTS)
    add_executable(vantrel_bare_window ${CMAKE_SOURCE_DIR}/bench/bare_window.cpp)
    target_link_libraries(vantrel_bare_window PRIVATE PkgConfig::WEBVIEW)
endif()
function(vantrel_link_startup_bench)
    if(TARGET startup_bench)
        add_dependencies(startup_bench vantrel vantrel_bare_window)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantrel_link_startup_bench)
