# Installing, and the Debian package.
#
# The manual pages, the README and the files of contrib/ name installed paths as a
# /usr/local install has them, so that they read right in the source; the copies that
# are installed name this build's prefix instead (the .deb's is /usr), and the manual
# pages the project's version.

set(KESTREL_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" CACHE PATH
    "Where the systemd units are installed")
set(KESTREL_LIBEXEC_DIR "${CMAKE_INSTALL_FULL_LIBEXECDIR}/kestrel")
set(prefixed_dir ${CMAKE_CURRENT_BINARY_DIR}/prefixed)

function(kestrel_prefixed_copy source)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${source} text)
  string(REPLACE "/usr/local/bin/" "${CMAKE_INSTALL_FULL_BINDIR}/" text "${text}")
  string(REPLACE "/usr/local/libexec/kestrel/" "${KESTREL_LIBEXEC_DIR}/" text "${text}")
  string(REPLACE "/usr/local/share/doc/kestrel/" "${CMAKE_INSTALL_FULL_DOCDIR}/" text "${text}")
  string(REPLACE "/usr/local/share/man/" "${CMAKE_INSTALL_FULL_MANDIR}/" text "${text}")
  string(REPLACE "/usr/local/lib/systemd/system/" "${KESTREL_UNIT_DIR}/" text "${text}")
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" text "${text}")
  set(output ${prefixed_dir}/${source})
  set(written "")
  if(EXISTS ${output})
    file(READ ${output} written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE ${output} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endfunction()

set(prefixed_sources man/kestrel.1 README.md contrib/kestrel.cfg contrib/kestrel.crontab contrib/changelog)
if(NOT WIN32)
  list(APPEND prefixed_sources man/kestrel-command.1 contrib/kestrel@.service contrib/kestrel@.timer
       contrib/run-as-owner)
endif()
foreach(source ${prefixed_sources})
  kestrel_prefixed_copy(${source})
endforeach()

install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(FILES ${prefixed_dir}/man/kestrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(TARGETS kestrel-command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Compressed as Debian wants them: gzip -9n, no name and no time inside.
  set(compressed "")
  foreach(file man/kestrel.1 man/kestrel-command.1 contrib/changelog)
    add_custom_command(OUTPUT ${prefixed_dir}/${file}.gz
                       COMMAND gzip -9nkf ${prefixed_dir}/${file}
                       DEPENDS ${prefixed_dir}/${file} VERBATIM)
    list(APPEND compressed ${prefixed_dir}/${file}.gz)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  install(FILES ${prefixed_dir}/man/kestrel.1.gz ${prefixed_dir}/man/kestrel-command.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${prefixed_dir}/contrib/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${prefixed_dir}/contrib/kestrel@.service ${prefixed_dir}/contrib/kestrel@.timer
          DESTINATION ${KESTREL_UNIT_DIR})
  install(PROGRAMS ${prefixed_dir}/contrib/run-as-owner contrib/gzip-append DESTINATION ${KESTREL_LIBEXEC_DIR})
endif()
install(FILES ${prefixed_dir}/README.md contrib/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${prefixed_dir}/contrib/kestrel.cfg ${prefixed_dir}/contrib/kestrel.crontab
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(FILES contrib/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME kestrel)
endif()

set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR "The Rookery BBS")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "archives a bulletin-board system's activity log")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kestrel)
# The package installs where this build's configured files say it does: configure it
# with -DCMAKE_INSTALL_PREFIX=/usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ada Quill <ada.quill@rookery.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION "Kestrel archives a bulletin-board system's activity log from the board's
nightly job: it runs the archive program named in kestrel.cfg on the log,
deletes the log and starts a new one that notes where the old one went.
kestrel-command, a small MS-DOS-style command interpreter, runs its commands.
Systemd template units schedule one timer per board.")
set(CPACK_STRIP_FILES ON)
# tar is essential, so only the others are suggested.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zip, arj")
if(NOT KESTREL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
