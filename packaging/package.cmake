# What `cmake --install` puts in place for a desktop, and the Debian package that scripts/package
# makes from it with CPack: the program, its menu entry, its icon at the theme's sizes, its
# AppStream metadata, its manual page, and the copyright file and changelog Debian asks for. The
# entry, the icon and the metadata share one name, the window's class and Wayland app id,
# "ai.vantrel.app".
include(GNUInstallDirs)
include(${CMAKE_SOURCE_DIR}/cmake/release_notes.cmake)

set(VANTREL_APP_ID ai.vantrel.app)
set(VANTREL_MAINTAINER "Vantrel <support@${VANTREL_MAKER_DOMAIN}>")

# The release notes give the metadata's release date and the package's changelog.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
vantrel_release_notes(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${GEN_DIR}/doc/changelog vantrel
                      "${VANTREL_MAINTAINER}")
if(NOT VANTREL_RELEASE_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The newest release in CHANGELOG.md is ${VANTREL_RELEASE_VERSION}; the "
                        "project's version is ${PROJECT_VERSION}")
endif()

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${VANTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon drawn by scripts/make-art: icon.png is the 256 px one (the window's own).
foreach(side 48 64 128 256)
    if(side EQUAL 256)
        set(icon ${CMAKE_SOURCE_DIR}/icons/icon.png)
    else()
        set(icon ${CMAKE_SOURCE_DIR}/icons/icon-${side}.png)
    endif()
    install(FILES ${icon} RENAME ${VANTREL_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps)
endforeach()

# The metadata's release is the project's version; its home page the maker's site.
configure_file(${CMAKE_SOURCE_DIR}/packaging/${VANTREL_APP_ID}.metainfo.xml.in
               ${GEN_DIR}/${VANTREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${GEN_DIR}/${VANTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog go in compressed, as Debian wants them (gzip -9n: no name,
# no time, so the same text makes the same bytes); the copyright file as it is.
configure_file(${CMAKE_SOURCE_DIR}/packaging/vantrel.1.in ${GEN_DIR}/doc/vantrel.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${GEN_DIR}/doc/copyright @ONLY)
find_program(GZIP gzip REQUIRED)
set(compressed_docs "")
foreach(doc vantrel.1 changelog)
    add_custom_command(
        OUTPUT ${GEN_DIR}/doc/${doc}.gz
        COMMAND ${GZIP} -9nkf ${GEN_DIR}/doc/${doc}
        DEPENDS ${GEN_DIR}/doc/${doc}
        VERBATIM)
    list(APPEND compressed_docs ${GEN_DIR}/doc/${doc}.gz)
endforeach()
add_custom_target(vantrel_docs ALL DEPENDS ${compressed_docs})
install(FILES ${GEN_DIR}/doc/vantrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${GEN_DIR}/doc/copyright ${GEN_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The install test installs the build: building it builds what it installs.
function(vantrel_link_install_test)
    if(TARGET packaging_install_test)
        add_dependencies(packaging_install_test vantrel vantrel_docs)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantrel_link_install_test)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Gets the Grelmoor mod for Black Ops II Zombies on Plutonium and keeps it healthy")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/strip_sections.cmake)
set(CPACK_VANTREL_STRIP ${CMAKE_STRIP})
set(CPACK_VANTREL_PROGRAM ${CMAKE_INSTALL_BINDIR}/vantrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A tool that looks after a game, not a game: Debian's games section is for games, whose
# programs live in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VANTREL_SITE_HOST}")
# CPack puts the summary first, as the synopsis; the lines below it stay within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantrel installs, updates and repairs the Grelmoor mod in Plutonium's mods
folder, keeps every file of it checked against the release's SHA-256
fingerprints, checks the Plutonium and Wine setup, starts the game with the
mod and bundles logs with secrets hidden. Files that are not the release's
own are moved aside, never deleted.")
# Depends come from the program's shared libraries (dpkg-shlibdeps): GTK 3, WebKitGTK 4.1...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program opens folders and links through the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
