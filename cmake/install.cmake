# Installing, and the Debian package: cmake --install build [--prefix DIR]
# (DESTDIR too), and cpack -G DEB in the build directory.
#
# The door and its tools go to bin, side by side: the door finds fortuinv-watch
# beside it (or on PATH), and serve-door finds the door beside it.
# The documentation goes under the package's name, as Debian has it.
set(CMAKE_INSTALL_DOCDIR "share/doc/fortuinv" CACHE PATH "documentation (share/doc/fortuinv)")
include(GNUInstallDirs)

install(TARGETS fortuinv fortuinv-watch serve-door make-sample-node
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/fortuinv.6
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES
  ${CMAKE_SOURCE_DIR}/man/fortuinv-watch.1
  ${CMAKE_SOURCE_DIR}/man/serve-door.1
  ${CMAKE_SOURCE_DIR}/man/make-sample-node.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/contrib/systemd/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)

set(CPACK_PACKAGE_NAME fortuinv)
set(CPACK_PACKAGE_VENDOR "the Fortuinvenster developers")
set(CPACK_PACKAGE_CONTACT "the Fortuinvenster developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dutch scratch-card game door for bulletin board systems")
set(CPACK_PACKAGE_DESCRIPTION
  "Fortuinvenster is a scratch-card game for the callers of a BBS, run as a door\n\
under RemoteAccess 2.x, Synchronet, Mystic, ENiGMA½, WWIV or any BBS writing\n\
DOOR32.SYS or DOOR.SYS, or for telnet callers through serve-door.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tests/package/check-deb builds the package and tries it.
include(CPack)
