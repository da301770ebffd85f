# What `cmake --install` puts where, and the packages CPack makes of it.
#
# Linux and other POSIX systems (GNUInstallDirs):
#   bin/quiltjoin, bin/quiltpart             (the programs' own CMakeLists.txt)
#   share/man/man1/quiltjoin.1.gz, quiltpart.1.gz
#   share/doc/quilt-planes/README.md, README.ja.md,
#     copyright (LICENSE, under the name Debian gives it), changelog.gz
# Windows: the executables in bin/, the guides beside bin/ at the top, where
# someone who unpacks the zip looks first: README.md, README.ja.md, LICENSE
# and 使い方.txt (UTF-8 with a byte-order mark, so that Notepad shows it on any
# Windows). A Windows user has no man.
#
# Packages, named by the version in project() of the top CMakeLists.txt:
#   quilt-<version>-windows-x86_64.zip   (MinGW-w64 build)
#   quilt-<version>-linux-<cpu>.tar.gz   (native build: the tree above)
#   quilt-<version>-linux-<cpu>.deb      (native build on Debian and its kin:
#                                         package quilt-planes, into /usr)
# tools/make_release.sh builds them all and puts them into out/release/.
if(WIN32)
  install(FILES
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/README.ja.md
    ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/docs/使い方.txt
    DESTINATION .)
else()
  # Manual pages and the changelog go in compressed with gzip -9n, as Debian
  # wants them; each page names the README files' directory of the
  # installation it is part of (cmake/install_gzipped.cmake).
  find_program(QUILT_GZIP gzip REQUIRED)
  set(quilt_gzip_work ${PROJECT_BINARY_DIR}/gzipped)
  foreach(page quiltjoin.1 quiltpart.1)
    install(CODE "include([[${PROJECT_SOURCE_DIR}/cmake/install_gzipped.cmake]])
      quilt_install_gzipped([[${PROJECT_SOURCE_DIR}/man/${page}]] [[${CMAKE_INSTALL_MANDIR}/man1]]
                            [[${QUILT_GZIP}]] [[${quilt_gzip_work}]] DOC_DIR [[${CMAKE_INSTALL_DOCDIR}]])")
  endforeach()
  install(CODE "include([[${PROJECT_SOURCE_DIR}/cmake/install_gzipped.cmake]])
    quilt_install_gzipped([[${PROJECT_SOURCE_DIR}/packaging/changelog]] [[${CMAKE_INSTALL_DOCDIR}]]
                          [[${QUILT_GZIP}]] [[${quilt_gzip_work}]])")
  install(FILES
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/README.ja.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME quilt)
set(CPACK_PACKAGE_VENDOR "the quilt-planes authors")
set(CPACK_PACKAGE_VERSION ${CMAKE_PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split a 24-bit BMP into three CSV colour planes and join them back")
# Lines of at most 80 columns, as a Debian package description has them.
set(CPACK_PACKAGE_DESCRIPTION [[
quiltpart splits an uncompressed 24-bit bitmap (BMP) into three CSV plane
files, one per colour channel (blue, green, red), each a grid of decimal
values 0 to 255; quiltjoin builds the bitmap back from the three plane files.
Both are Japanese console programs.]])
# Debian wants "Name <address>"; a packager who takes the package on names
# themselves here (-DQUILT_PACKAGE_MAINTAINER=...).
set(QUILT_PACKAGE_MAINTAINER "quilt-planes maintainers <maintainers@quilt-planes.invalid>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${QUILT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILT_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" quilt_cpu)
if(quilt_cpu STREQUAL "amd64")
  set(quilt_cpu x86_64)
endif()
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${quilt_cpu})
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" quilt_system)
  set(CPACK_SYSTEM_NAME ${quilt_system}-${quilt_cpu})
  # The .deb needs dpkg-shlibdeps (Debian: dpkg-dev), which reads the
  # programs' libraries (libc6, libstdc++6, libgcc-s1) into Depends.
  find_program(QUILT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(QUILT_DPKG_SHLIBDEPS)
    list(APPEND CPACK_GENERATOR DEB)
  endif()
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# No source package, and only what the install rules name.
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_MONOLITHIC_INSTALL ON)

# The .deb installs into /usr (CPack's default for it); its file is named
# like the archives, quilt-<version>-linux-<cpu>.deb.
set(CPACK_DEBIAN_PACKAGE_NAME ${QUILT_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The .deb's pages name /usr/share/doc/quilt-planes/, an archive's the
# directory inside the unpacked tree.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator_options.cmake)

include(CPack)
