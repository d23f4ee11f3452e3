# What `cmake --install` puts in place, and the Debian package `cpack -G DEB` makes of it.
include(GNUInstallDirs)
set(app_id org.lendinglibrary.Library)
set(dist ${CMAKE_SOURCE_DIR}/dist)

install(TARGETS library library-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compilers' notes (.comment) go, as Debian's own packages leave them out.
install(CODE "foreach(program library library-db)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()")
install(FILES ${dist}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metainfo's release is this version, dated as its entry in the package's changelog.
file(STRINGS ${dist}/changelog changelog_top LIMIT_COUNT 1)
file(STRINGS ${dist}/changelog changelog_signature REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^library \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/changelog does not begin with an entry for version ${PROJECT_VERSION}")
endif()
if(NOT changelog_signature MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "dist/changelog: the first entry's date cannot be read")
endif()
set(release_day ${CMAKE_MATCH_1})
set(release_year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
string(LENGTH "${month}" digits)
if(digits EQUAL 1)
  set(month 0${month})
endif()
string(LENGTH "${release_day}" digits)
if(digits EQUAL 1)
  set(release_day 0${release_day})
endif()
set(LIBRARY_RELEASE_DATE ${release_year}-${month}-${release_day})
configure_file(${dist}/${app_id}.metainfo.xml.in ${CMAKE_BINARY_DIR}/dist/${app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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
# A spreadsheet program opens the placement sheet.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils, fonts-dejavu-core, libreoffice-calc | gnumeric")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
