# `make deb`: a Debian package of whatever `make install` installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME entry-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Maintainer: whoever builds the package, by Debian's DEBFULLNAME and DEBEMAIL, else the
# project. DEBEMAIL alone may hold "Name <address>".
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
  set(CPACK_PACKAGE_CONTACT "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
elseif("$ENV{DEBEMAIL}" MATCHES "^[^<>]+ <[^<>]+@[^<>]+>$")
  set(CPACK_PACKAGE_CONTACT "$ENV{DEBEMAIL}")
else()
  set(CPACK_PACKAGE_CONTACT "${ENTRY_PROJECT_CONTACT}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a list of numbers in a data file, show it and print it")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two console programs for one list of up to 1000 numbers from 0 to 65535,
kept in ascending order in the file VERANTIS of the current directory.
entry-editor shows the list ten a row, adds one number or erases one entry,
keeping the old list as VERANTIS.BAK; entry-printer prints the list on the
user's default CUPS printer.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A stripped install, the package's, also drops the compiler's .comment section, as dh_strip
# does. It runs after the programs are installed.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program IN ITEMS ${ENTRY_PROGRAMS})
      execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
# The Depends line comes from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET entry-printer)
  # lpstat and lpoptions, to see and choose the printer; the filters that typeset the plain
  # text job for a queue with a driver.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, cups-filters")
endif()
include(CPack)
