# Install rules and the package of each tree, made by CPack (`cmake --build
# --preset <tree> --target package`, or scripts/package.sh for every tree):
#   - a Windows tree: ferrox-<version>-win64.zip (win32 for a 32-bit tree)
#     with ferrox.exe, README.txt for Windows users and LICENSE.txt;
#   - a Linux tree: ferrox_<package version>-1_<arch>.deb with ferrox,
#     ferrox-sim, their manual pages (and ferrox's in German), the desktop
#     entry and icon, the AppStream metainfo that software centres read, the
#     Debian copyright and changelog, and the systemd unit of the headless
#     phone server (not enabled).
# The files that go beside the programs are in packaging/; the ones made
# from them land in <build>/packaging/. Sets FERROX_PACKAGE_FILE_NAME, the
# name of the package that this tree makes.

set(FERROX_PACKAGING_SOURCE "${PROJECT_SOURCE_DIR}/packaging")
set(FERROX_PACKAGING_BINARY "${PROJECT_BINARY_DIR}/packaging")

set(FERROX_PACKAGE_MAINTAINER "Ferrox developers <packages@ferrox.example.org>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME ferrox)
set(CPACK_PACKAGE_VENDOR "the Ferrox developers")
set(CPACK_PACKAGE_VERSION "${FERROX_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "control panel for a model-railway locomotive on an Intellibox")
set(CPACK_PACKAGE_HOMEPAGE_URL "${FERROX_WEB_PAGE_ADDRESS}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The staged tree, as the packages hold it: directories rwxr-xr-x whatever
# the umask of whoever builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

if(WIN32)
  # One folder's worth of files, unpacked where the user likes: no folder
  # inside the zip (Windows' "Extract All" already makes one), the texts
  # with Windows line ends so that every editor shows them.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(FERROX_WINDOWS_FLAVOUR win64)
    set(FERROX_WINDOWS_BITS 64-bit)
    set(FERROX_WINDOWS_REQUIREMENT "This is the 64-bit program, for 64-bit Windows.")
  else()
    set(FERROX_WINDOWS_FLAVOUR win32)
    set(FERROX_WINDOWS_BITS 32-bit)
    set(FERROX_WINDOWS_REQUIREMENT
        "This is the 32-bit program: it runs on 32-bit and on 64-bit Windows.")
  endif()
  set(CPACK_PACKAGE_FILE_NAME "ferrox-${FERROX_VERSION}-${FERROX_WINDOWS_FLAVOUR}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

  set(FERROX_README_TITLE "Ferrox ${FERROX_VERSION} for Windows (${FERROX_WINDOWS_BITS})")
  string(LENGTH "${FERROX_README_TITLE}" title_length)
  string(REPEAT "=" ${title_length} FERROX_README_UNDERLINE)
  configure_file("${FERROX_PACKAGING_SOURCE}/windows-readme.txt.in"
                 "${FERROX_PACKAGING_BINARY}/README.txt" @ONLY NEWLINE_STYLE CRLF)
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE"
                 "${FERROX_PACKAGING_BINARY}/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)

  install(TARGETS ferrox RUNTIME DESTINATION .)
  install(FILES "${FERROX_PACKAGING_BINARY}/README.txt" "${FERROX_PACKAGING_BINARY}/LICENSE.txt"
          DESTINATION .)
  set(FERROX_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}.zip")
else()
  include(GNUInstallDirs)
  set(FERROX_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/ferrox")

  # Debian's name for the processor the programs are built for: a cross
  # build packages for its target, not for the machine that builds it.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(FERROX_DEB_ARCH amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(FERROX_DEB_ARCH arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(FERROX_DEB_ARCH i386)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^armv7")
    set(FERROX_DEB_ARCH armhf)
  else()
    message(FATAL_ERROR "No Debian architecture known for the processor "
                        "'${CMAKE_SYSTEM_PROCESSOR}': add it in ${CMAKE_CURRENT_LIST_FILE}")
  endif()

  # The manual pages, the changelog and the icon are made in the build:
  # gzip -n leaves out the time and name, so the same sources give the same
  # package; ImageMagick turns the window icon into the PNG that desktops
  # show beside the name.
  find_program(FERROX_GZIP gzip REQUIRED)
  find_program(FERROX_CONVERT convert)
  if(NOT FERROX_CONVERT)
    message(FATAL_ERROR "ImageMagick's convert not found: install imagemagick "
                        "(or run scripts/setup.sh's ferrox_install_packages)")
  endif()
  # A page <program>.1.in is English; <program>.<language>.1.in is the same
  # page in that language, installed as man/<language>/man1/<program>.1.
  file(GLOB pages CONFIGURE_DEPENDS RELATIVE "${FERROX_PACKAGING_SOURCE}"
       "${FERROX_PACKAGING_SOURCE}/*.1.in")
  set(made_files)
  foreach(source IN LISTS pages)
    if(NOT source MATCHES "^([a-z-]+)(\\.([a-z][a-z][a-z]?(_[A-Z][A-Z])?))?\\.1\\.in$")
      message(FATAL_ERROR "packaging/${source}: a manual page is <program>.1.in, "
                          "or <program>.<language>.1.in in another language")
    endif()
    set(page "${CMAKE_MATCH_1}.1")
    set(language "${CMAKE_MATCH_3}")
    set(folder "${FERROX_PACKAGING_BINARY}/man/${language}")
    configure_file("${FERROX_PACKAGING_SOURCE}/${source}" "${folder}/${page}" @ONLY)
    set(packed "${folder}/${page}.gz")
    add_custom_command(OUTPUT "${packed}"
      COMMAND "${FERROX_GZIP}" -9n -c "${folder}/${page}" > "${packed}"
      DEPENDS "${folder}/${page}"
      COMMENT "Packing the manual page ${source}")
    list(APPEND made_files "${packed}")
    if(language)
      install(FILES "${packed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/${language}/man1")
    else()
      install(FILES "${packed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    endif()
  endforeach()
  set(changelog "${FERROX_PACKAGING_BINARY}/changelog.Debian.gz")
  add_custom_command(OUTPUT "${changelog}"
    COMMAND "${FERROX_GZIP}" -9n -c "${FERROX_PACKAGING_SOURCE}/changelog" > "${changelog}"
    DEPENDS "${FERROX_PACKAGING_SOURCE}/changelog"
    COMMENT "Packing the Debian changelog")
  set(icon "${FERROX_PACKAGING_BINARY}/ferrox.png")
  # The window icon holds the globe at 16, 24, 32, 48 and 64 pixels, in that
  # order (resources/draw_images.py); the desktop icon is the 32-pixel one.
  add_custom_command(OUTPUT "${icon}"
    COMMAND "${FERROX_CONVERT}" "${PROJECT_SOURCE_DIR}/resources/panel.ico[2]" -strip
            -define png:exclude-chunks=date,time "PNG32:${icon}"
    DEPENDS "${PROJECT_SOURCE_DIR}/resources/panel.ico"
    COMMENT "Making the desktop icon ferrox.png from the window icon")

  # The desktop entry and the metainfo in every language that packaging/po/
  # has a catalogue for (<language>.po; msgfmt takes the list from a LINGUAS
  # file beside the catalogues, written here from the folder's contents).
  find_program(FERROX_MSGFMT msgfmt)
  if(NOT FERROX_MSGFMT)
    message(FATAL_ERROR "GNU gettext's msgfmt not found: install gettext "
                        "(or run scripts/setup.sh's ferrox_install_packages)")
  endif()
  file(GLOB catalogues CONFIGURE_DEPENDS "${FERROX_PACKAGING_SOURCE}/po/*.po")
  set(po_folder "${FERROX_PACKAGING_BINARY}/po")
  set(languages)
  set(copied_catalogues)
  foreach(catalogue IN LISTS catalogues)
    get_filename_component(language "${catalogue}" NAME_WE)
    configure_file("${catalogue}" "${po_folder}/${language}.po" COPYONLY)
    list(APPEND languages ${language})
    list(APPEND copied_catalogues "${po_folder}/${language}.po")
  endforeach()
  list(JOIN languages "\n" linguas)
  file(CONFIGURE OUTPUT "${po_folder}/LINGUAS" CONTENT "${linguas}\n" @ONLY)

  # The metainfo's releases: one for each upstream version in the Debian
  # changelog, dated by its first package (revision 1), newest first as
  # the changelog has them.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FERROX_PACKAGING_SOURCE}/changelog")
  file(STRINGS "${FERROX_PACKAGING_SOURCE}/changelog" entries
       REGEX "^(ferrox \\(| -- )")
  set(releases)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(version)
  foreach(line IN LISTS entries)
    if(line MATCHES "^ferrox \\(([^)]+)-([^-)]+)\\)")
      set(version "${CMAKE_MATCH_1}")
      set(revision "${CMAKE_MATCH_2}")
    elseif(version AND line MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      set(day "${CMAKE_MATCH_1}")
      set(year "${CMAKE_MATCH_3}")
      list(FIND months "${CMAKE_MATCH_2}" month)
      math(EXPR month "${month} + 1")
      if(month LESS 10)
        string(PREPEND month 0)
      endif()
      string(LENGTH "${day}" digits)
      if(digits EQUAL 1)
        string(PREPEND day 0)
      endif()
      if(revision STREQUAL "1")
        list(APPEND releases "    <release version=\"${version}\" date=\"${year}-${month}-${day}\"/>")
      endif()
      set(version)
    endif()
  endforeach()
  list(JOIN releases "\n" FERROX_METAINFO_RELEASES)

  # The component's AppStream id: the web page's domain reversed, then the
  # program. It names the component for good, so it is written here rather
  # than made from FERROX_WEB_PAGE_ADDRESS. The desktop entry keeps the id
  # ferrox.desktop, which the metainfo's <launchable> names. msgfmt adds each
  # language's texts to the metainfo filled in (english/).
  set(FERROX_METAINFO_ID org.example.ferrox)
  set(FERROX_METAINFO_ENGLISH "${FERROX_PACKAGING_BINARY}/english/${FERROX_METAINFO_ID}.metainfo.xml")
  configure_file("${FERROX_PACKAGING_SOURCE}/${FERROX_METAINFO_ID}.metainfo.xml.in"
                 "${FERROX_METAINFO_ENGLISH}" @ONLY)
  set(FERROX_METAINFO "${FERROX_PACKAGING_BINARY}/${FERROX_METAINFO_ID}.metainfo.xml")
  set(FERROX_DESKTOP_ENTRY "${FERROX_PACKAGING_BINARY}/ferrox.desktop")
  add_custom_command(OUTPUT "${FERROX_METAINFO}"
    COMMAND "${FERROX_MSGFMT}" --xml "--template=${FERROX_METAINFO_ENGLISH}" -d "${po_folder}"
            -o "${FERROX_METAINFO}"
    DEPENDS "${FERROX_METAINFO_ENGLISH}" ${copied_catalogues} "${po_folder}/LINGUAS"
    COMMENT "Translating the metainfo ${FERROX_METAINFO_ID}.metainfo.xml")
  add_custom_command(OUTPUT "${FERROX_DESKTOP_ENTRY}"
    COMMAND "${FERROX_MSGFMT}" --desktop "--template=${FERROX_PACKAGING_SOURCE}/ferrox.desktop"
            -d "${po_folder}" -o "${FERROX_DESKTOP_ENTRY}"
    DEPENDS "${FERROX_PACKAGING_SOURCE}/ferrox.desktop" ${copied_catalogues} "${po_folder}/LINGUAS"
    COMMENT "Translating the desktop entry ferrox.desktop")
  add_custom_target(ferrox_package_files ALL DEPENDS ${made_files} "${changelog}" "${icon}"
                    "${FERROX_METAINFO}" "${FERROX_DESKTOP_ENTRY}")

  # The copyright file in Debian's machine-readable form, with the licence
  # text taken from LICENSE: its copyright line, then the licence itself,
  # each line indented by one space and each empty line as " .".
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) <year> <holder>\"")
  endif()
  set(FERROX_COPYRIGHT "${CMAKE_MATCH_1}")
  string(FIND "${licence}" "Permission is hereby granted" terms_start)
  if(terms_start LESS 0)
    message(FATAL_ERROR "LICENSE: the licence terms were not found")
  endif()
  string(SUBSTRING "${licence}" ${terms_start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " FERROX_LICENSE_TEXT " ${terms}")
  configure_file("${FERROX_PACKAGING_SOURCE}/copyright.in" "${FERROX_PACKAGING_BINARY}/copyright" @ONLY)

  install(TARGETS ferrox ferrox-sim RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${FERROX_DESKTOP_ENTRY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${FERROX_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps")
  install(FILES "${FERROX_PACKAGING_BINARY}/copyright" "${changelog}" DESTINATION "${FERROX_DOC_DIR}")
  # The headless phone server as a systemd service, shipped but not enabled:
  # the package has no maintainer scripts and no link in /etc.
  install(FILES "${FERROX_PACKAGING_SOURCE}/ferrox.service" DESTINATION lib/systemd/system)

  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_NAME ferrox)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${FERROX_PACKAGE_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FERROX_DEB_ARCH})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FERROX_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FERROX_WEB_PAGE_ADDRESS}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  # Under the summary, which CPack puts first.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Ferrox drives one model-railway locomotive through an Intellibox command
station on a serial port, with the P50 byte commands: pick a decoder
address, set the speed step with a slider, switch the light and the
functions F1 to F4, reverse, and switch the track power on and off. Every
action becomes bytes on the serial line at once.

This package holds the panel, ferrox (Qt 6), and ferrox-sim, a simulated
command station on a pseudo-terminal that shows in plain words what the
railway does with each command, to try the panel without a layout.")
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps looks for the libraries, and the packages that hold
    # them, of the architecture that DEB_HOST_ARCH names; CPack runs it
    # with this file's settings in its environment.
    set(CPACK_PROJECT_CONFIG_FILE "${FERROX_PACKAGING_BINARY}/cpack_cross.cmake")
    file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "set(ENV{DEB_HOST_ARCH} ${FERROX_DEB_ARCH})\n")
  endif()
  set(FERROX_PACKAGE_FILE_NAME
      "ferrox_${FERROX_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}_${FERROX_DEB_ARCH}.deb")
endif()

include(CPack)
