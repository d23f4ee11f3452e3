# What `cmake --install` puts in place, and the Debian package `cpack -G DEB` makes of it.
include(GNUInstallDirs)
set(app_id org.lendinglibrary.Library)
set(dist ${CMAKE_SOURCE_DIR}/dist)

install(TARGETS library library-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${dist}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dist}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${dist}/${app_id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${dist}/icons/${size}x${size}/${app_id}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Man pages and the package's changelog go compressed, as Debian keeps them.
set(compressed)
foreach(page library.1 library-db.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
                     COMMAND gzip -9n -c ${dist}/${page} > ${CMAKE_BINARY_DIR}/dist/${page}.gz
                     DEPENDS ${dist}/${page} VERBATIM)
  list(APPEND compressed ${CMAKE_BINARY_DIR}/dist/${page}.gz)
endforeach()
add_custom_target(dist_files ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/dist/library.1.gz ${CMAKE_BINARY_DIR}/dist/library-db.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${dist}/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME library)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Library maintainers <maintainers@library.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lending library desktop program")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Catalogue, bindings and their places, readers, orders and loans of a\nlending library, with the library-db tool that creates and maintains\nits database. The windows are in Russian.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies from the binaries' libraries
# Loaded at run time, so no binary names them: the database driver, the display
# platforms and the Russian standard buttons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils, fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
