# What the installation and the Debian package carry beside the game: the
# man page, the copyright file and the changelog; and the package itself,
# made by CPack (scripts/package.sh runs it):
#   cpack --config build-package/CPackConfig.cmake -B dist
# writes dist/kvr_<version>_<arch>.deb. Its dependencies come from
# dpkg-shlibdeps, run on the installed binaries.
include(${CMAKE_SOURCE_DIR}/cmake/project_info.cmake)

# The man page, kvr.6, also under the launcher's name.
set(KVR_SAMPLES_INSTALL_DIR ${CMAKE_INSTALL_FULL_DATADIR}/kvr/samples)
set(KVR_MAN_DIR ${CMAKE_BINARY_DIR}/man)
configure_file(${CMAKE_SOURCE_DIR}/data/kvr.6.in ${KVR_MAN_DIR}/kvr.6 @ONLY)
add_custom_command(
  OUTPUT ${KVR_MAN_DIR}/kvr.6.gz ${KVR_MAN_DIR}/kvr-play.6.gz
  COMMAND gzip -9 -n -f -k ${KVR_MAN_DIR}/kvr.6
  COMMAND ${CMAKE_COMMAND} -E create_symlink kvr.6.gz ${KVR_MAN_DIR}/kvr-play.6.gz
  DEPENDS ${KVR_MAN_DIR}/kvr.6
  COMMENT "Compressing the man page"
  VERBATIM)

# A changelog with the one entry of this version, in Debian's format.
set(KVR_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
file(WRITE ${KVR_DOC_DIR}/changelog
  "kvr (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Version ${PROJECT_VERSION} of the game, from the commit of ${KVR_RELEASE_DATE}.\n\n"
  " -- ${KVR_MAINTAINER}  ${KVR_RELEASE_TIME_RFC}\n")
add_custom_command(
  OUTPUT ${KVR_DOC_DIR}/changelog.gz
  COMMAND gzip -9 -n -f -k ${KVR_DOC_DIR}/changelog
  DEPENDS ${KVR_DOC_DIR}/changelog
  VERBATIM)
set(KVR_MAN_PAGES ${KVR_MAN_DIR}/kvr.6.gz ${KVR_MAN_DIR}/kvr-play.6.gz)
if(KVR_BUILD_LEAGUE)
  configure_file(${CMAKE_SOURCE_DIR}/data/kvr-league.6.in ${KVR_MAN_DIR}/kvr-league.6 @ONLY)
  add_custom_command(
    OUTPUT ${KVR_MAN_DIR}/kvr-league.6.gz
    COMMAND gzip -9 -n -f -k ${KVR_MAN_DIR}/kvr-league.6
    DEPENDS ${KVR_MAN_DIR}/kvr-league.6
    VERBATIM)
  list(APPEND KVR_MAN_PAGES ${KVR_MAN_DIR}/kvr-league.6.gz)
endif()
add_custom_target(kvr_docs ALL DEPENDS ${KVR_MAN_PAGES} ${KVR_DOC_DIR}/changelog.gz)

install(FILES ${KVR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${KVR_DOC_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KVR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KVR_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "A first-person motorcycle race, brought from the NEC PC-9801 to Linux
with every rule of the original kept. Choose one of three machines and a
course, then ride three laps against up to three rivals: ghosts that
replay, frame for frame, the best run stored for the course with each
machine. A mouse-driven course editor draws new courses. Four sample
courses with their ghosts come with the game.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KVR_WEB_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
