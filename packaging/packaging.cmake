# What `cmake --install` puts in place and how CPack makes the Debian package of it.
# Only the launcher is installed: it carries the engine, the pages and the plugin files inside
# itself and writes the engine out per user when it first needs it.
include(GNUInstallDirs)

set(LF_APP_ID "app.lumenfold.launcher")
set(LF_HOMEPAGE "https://lumenfold.app/" CACHE STRING "Homepage named in the package and its metadata")
set(LF_PACKAGE_MAINTAINER "Lumenfold <packages@lumenfold.app>" CACHE STRING "Maintainer of the Debian package")
# Fixed so that two builds of one release give the same metadata and changelog.
set(LF_RELEASE_DATE "2026-12-13")
set(LF_RELEASE_TIME "Sun, 13 Dec 2026 12:00:00 +0000")

set(lf_pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(lf_pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${lf_pkg_out})

configure_file(${lf_pkg_src}/${LF_APP_ID}.metainfo.xml ${lf_pkg_out}/${LF_APP_ID}.metainfo.xml @ONLY)
configure_file(${lf_pkg_src}/lumenfold.1 ${lf_pkg_out}/lumenfold.1 @ONLY)
configure_file(${lf_pkg_src}/changelog.in ${lf_pkg_out}/changelog @ONLY)
# The fonts' licence travels with the fonts the viewer page embeds.
configure_file(${lf_pkg_src}/copyright.in ${lf_pkg_out}/copyright.head @ONLY)
file(READ ${LF_NODE_MODULES}/@fontsource-variable/inter/LICENSE lf_font_license)
string(FIND "${lf_font_license}" "SIL OPEN FONT LICENSE Version 1.1" lf_ofl_at)
if(lf_ofl_at LESS 0)
  message(FATAL_ERROR "The font licence text was not found in node_modules; run scripts/setup")
endif()
string(SUBSTRING "${lf_font_license}" ${lf_ofl_at} -1 lf_font_license)
file(READ ${lf_pkg_out}/copyright.head lf_copyright_head)
file(CONFIGURE OUTPUT ${lf_pkg_out}/copyright CONTENT "${lf_copyright_head}${lf_font_license}" @ONLY)

# Compressed without a name or time stamp, so the bytes depend only on the text.
set(lf_gz_outputs)
foreach(pair "changelog|${lf_pkg_out}/changelog" "lumenfold.1|${lf_pkg_out}/lumenfold.1")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 input)
  add_custom_command(OUTPUT ${lf_pkg_out}/${name}.gz
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${input} ${lf_pkg_out}/${name}.gz
    DEPENDS ${input} VERBATIM)
  list(APPEND lf_gz_outputs ${lf_pkg_out}/${name}.gz)
endforeach()

# The menu icon at the usual theme sizes, scaled down from the 256-pixel artwork.
set(LF_ICON_SIZES 16 22 24 32 48 64 128)
find_program(LF_MAGICK convert)
set(lf_icon_outputs)
if(LF_MAGICK)
  foreach(size ${LF_ICON_SIZES})
    set(out ${lf_pkg_out}/icons/${size}/${LF_APP_ID}.png)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${lf_pkg_out}/icons/${size}
      COMMAND ${LF_MAGICK} ${CMAKE_SOURCE_DIR}/assets/lumenfold-256.png -strip -filter Lanczos
              -resize ${size}x${size} -define png:exclude-chunks=date,time ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/assets/lumenfold-256.png VERBATIM)
    list(APPEND lf_icon_outputs ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "ImageMagick's convert was not found: only the 256-pixel and scalable icons are installed")
endif()
add_custom_target(lf_packaging_files ALL DEPENDS ${lf_gz_outputs} ${lf_icon_outputs})

install(TARGETS lumenfold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${lf_pkg_src}/${LF_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${lf_pkg_out}/${LF_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/assets/lumenfold-256.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${LF_APP_ID}.png)
install(FILES ${CMAKE_SOURCE_DIR}/assets/lumenfold.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${LF_APP_ID}.svg)
install(FILES ${lf_pkg_out}/lumenfold.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${lf_pkg_out}/copyright ${lf_pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumenfold)

# The package is made from the tree already built (scripts/package builds what it needs first),
# so `cpack` never starts a second full build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumenfold)
set(CPACK_PACKAGE_VENDOR Lumenfold)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LF_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "study companion for class notes kept in Obsidian")
# The summary above is the first line; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumenfold finds your Obsidian vaults, installs the Lumenfold plugin into the
one you pick and keeps it up to date. Mind Atlas shows the vault as a live 3D
network of notes on this computer, and Canvas sync copies your classes' pages,
files, assignments and due dates into the vault as Markdown notes, once or
every hour, without overwriting what you wrote.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LF_HOMEPAGE}")
# Programs the engine starts by name: web pages open through xdg-open, then sensible-browser
# (see cpack_project.cmake.in); message boxes, desktop notifications and the cron fallback of the hourly sync.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog | libnotify-bin, cron")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
# Depends comes from the libraries both programs link (see the file below), worked out when the
# package is made: the engine rides inside the launcher, where no packaging tool would look.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(LF_PACKAGE_BINARIES ${CMAKE_BINARY_DIR}/lumenfold ${CMAKE_BINARY_DIR}/src/LumenfoldEngine.payload)
configure_file(${lf_pkg_src}/cpack_project.cmake.in ${lf_pkg_out}/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${lf_pkg_out}/cpack_project.cmake)
include(CPack)
