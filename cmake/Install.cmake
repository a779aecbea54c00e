# The installed program: a program folder laid out as the build folder is (the programs
# beside ini/, help/, blankimg/, icons/), so ProgramFolder works unchanged, plus what the
# desktop needs: menu entries, icons, the MIME type of project files and the tile service's
# socket-activated user units. `cmake --install build` installs it; `cpack` packages it.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Root of the installed layout" FORCE)
endif()
set(QV_APP_SUBDIR opt/quorvane)
set(QV_APP_DIR /${QV_APP_SUBDIR})  # as the desktop entries and units name it

foreach(program quorvane tileserver mapviewer combine quorvane-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${QV_APP_SUBDIR})
  endif()
endforeach()
# Every program is on the PATH too (QV_COMMANDS), each with its manual page.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
set(QV_MAN_PAGES)
foreach(pair ${QV_COMMANDS})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 program)
  list(GET pair 1 command)
  if(TARGET ${program})
    file(CREATE_LINK ${QV_APP_DIR}/${program} ${CMAKE_BINARY_DIR}/packaging/bin/${command} SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/${command} DESTINATION usr/bin)
    set(page ${PROJECT_SOURCE_DIR}/man/${command}.1)
    set(packed ${CMAKE_BINARY_DIR}/packaging/${command}.1.gz)
    add_custom_command(OUTPUT ${packed} COMMAND gzip -9nc ${page} > ${packed}
                       DEPENDS ${page} VERBATIM)
    list(APPEND QV_MAN_PAGES ${packed})
  endif()
endforeach()
add_custom_target(quorvane-man ALL DEPENDS ${QV_MAN_PAGES})
install(FILES ${QV_MAN_PAGES} DESTINATION usr/share/man/man1)
install(FILES resources/ini/config.ini DESTINATION ${QV_APP_SUBDIR}/ini)
install(DIRECTORY resources/help/ DESTINATION ${QV_APP_SUBDIR}/help)
install(FILES resources/blankimg/blank.jpg DESTINATION ${QV_APP_SUBDIR}/blankimg)
if(TARGET mapdata)
  install(FILES ${QV_BIN_DIR}/mapdata/map.gpkg DESTINATION ${QV_APP_SUBDIR}/mapdata)
endif()
install(FILES resources/icons/quorvane.png DESTINATION ${QV_APP_SUBDIR}/icons)

set(QV_DESKTOP_OUT ${CMAKE_BINARY_DIR}/desktop)
foreach(f quorvane.desktop quorvane-mapviewer.desktop quorvane-combine.desktop
          quorvane-tileserver.socket quorvane-tileserver.service)
  configure_file(resources/desktop/${f} ${QV_DESKTOP_OUT}/${f} @ONLY)
endforeach()
install(FILES ${QV_DESKTOP_OUT}/quorvane.desktop DESTINATION usr/share/applications)
foreach(sibling mapviewer combine)
  if(TARGET ${sibling})
    install(FILES ${QV_DESKTOP_OUT}/quorvane-${sibling}.desktop DESTINATION usr/share/applications)
  endif()
endforeach()
install(DIRECTORY resources/icons/hicolor/ DESTINATION usr/share/icons/hicolor)
install(FILES resources/desktop/quorvane-project.xml DESTINATION usr/share/mime/packages)
install(FILES ${QV_DESKTOP_OUT}/quorvane-tileserver.socket ${QV_DESKTOP_OUT}/quorvane-tileserver.service
        DESTINATION usr/lib/systemd/user)
install(FILES packaging/copyright DESTINATION usr/share/doc/quorvane)
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION usr/share/doc/quorvane)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvane developers <support@quorvane.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvane developers <support@quorvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "satellite map tile downloader for offline use")
# The summary is the first line; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvane downloads the satellite map tiles of a rectangle of the
earth at a chosen zoom level, with up to 64 download threads, into a
folder of JPEG files with a project file that lets a stopped job
resume, a list of every tile's edge coordinates and a log. It ships
its own tile service (started on demand through a systemd user
socket), a tile viewer to browse the map and pick an area, and an
image combiner that makes one georeferenced GeoTIFF, COG or JPEG/PNG,
or a tile set (MBTiles, GeoPackage, KMZ, OsmAnd/Locus SQLiteDB), and a command line (quorvane-cli) for servers and scripts.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.org/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
# Library dependencies are read off the programs themselves (dpkg-shlibdeps); these are the
# files they need that no library link names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming, fonts-dejavu-core, xplanet-images, libjs-leaflet, qt6-translations-l10n, xdg-utils, init-system-helpers (>= 1.60)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
