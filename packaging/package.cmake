# What `cmake --install` puts in place for a desktop, and the Debian package that scripts/package
# makes from it with CPack: the program, its menu entry, its icon at the theme's sizes and its
# AppStream metadata. The entry, the icon and the metadata share one name, the window's class
# and Wayland app id, "ai.vantrel.app".
include(GNUInstallDirs)

set(VANTREL_APP_ID ai.vantrel.app)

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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Gets the Grelmoor mod for Black Ops II Zombies on Plutonium and keeps it healthy")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantrel <support@${VANTREL_MAKER_DOMAIN}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VANTREL_SITE_HOST}")
# CPack puts the summary first, as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantrel installs, updates and repairs the Grelmoor mod in Plutonium's mods folder,
keeps every file of it checked against the release's SHA-256 fingerprints, checks the
Plutonium and Wine setup, starts the game with the mod and bundles logs with secrets
hidden. Files that are not the release's own are moved aside, never deleted.")
# Depends come from the program's shared libraries (dpkg-shlibdeps): GTK 3, WebKitGTK 4.1...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program opens folders and links through the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
