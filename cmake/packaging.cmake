# Release archives (CPack): a .zip of the Windows executables from the
# MinGW-w64 build, a .tar.gz of the Linux ones from a native build, each
# with the README. The version is the one in project() of the top
# CMakeLists.txt and names the archive:
#   quilt-<version>-windows-x86_64.zip, quilt-<version>-linux-<cpu>.tar.gz
# tools/make_release.sh builds both and puts them into out/release/.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_PACKAGE_NAME quilt)
set(CPACK_PACKAGE_VENDOR quilt)
set(CPACK_PACKAGE_VERSION ${CMAKE_PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "quiltjoin (three CSV planes -> 24-bit BMP) and quiltpart (24-bit BMP -> three CSV planes)")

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
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# No source package, and only what the install rules name.
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_MONOLITHIC_INSTALL ON)

include(CPack)
