# The doc folder, share/doc/entry-tools: the licence as a machine-readable (DEP-5) copyright
# file, and NEWS, kept in the Debian changelog's format, as the changelog, compressed with
# gzip -9 as Debian has it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS)

file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS latestEntry LIMIT_COUNT 1)
if(NOT latestEntry MATCHES "^entry-tools \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "NEWS does not begin with the entry of version ${PROJECT_VERSION}: ${latestEntry}")
endif()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyrightLine "${licence}")
set(holders ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" grantAt)
string(SUBSTRING "${licence}" ${grantAt} -1 grant)
string(STRIP "${grant}" grant)
# A field's continuation lines start with a blank; an empty line is written " .".
string(REPLACE "\n" "\n " grant "${grant}")
string(REPLACE "\n \n" "\n .\n" grant "${grant}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${ENTRY_PROJECT_CONTACT}

Files: *
Copyright: ${holders}
License: Expat
 ${grant}
")

add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/NEWS > ${PROJECT_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
