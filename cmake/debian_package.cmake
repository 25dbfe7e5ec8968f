# cpack -G DEB: kordex as a Debian package, from what the install puts in
# place. Its library dependencies are found by dpkg-shlibdeps from the binary.
set(KORDEX_MAINTAINER "kordex maintainers <maintainers@kordex.example>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kordex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program of the KORDEX gang programmer card")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kordex drives the KORDEX gang programmer, an ISA card with four 32-pin\n"
    "sockets programmed in parallel, for UV-erasable and one-time-programmable\n"
    "EPROMs and 5 V flash memories, from an 80 x 25 full-screen terminal\n"
    "interface. It runs on the real card through the PC's I/O ports or on a\n"
    "simulated card whose chips are kept on disk, and has commands to run gang\n"
    "jobs without the screen and to report on the production record.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORDEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories as Debian has them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
