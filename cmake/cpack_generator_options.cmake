# Read by cpack once for each package it makes, before the install rules run
# (CPACK_PROJECT_CONFIG_FILE). The .deb is installed into /usr, so its pages
# name /usr/share/doc/quilt-planes/; the tar.gz and the zip are unpacked
# wherever their user likes (cmake/install_gzipped.cmake reads this).
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(ENV{QUILT_RELOCATABLE_INSTALL})
else()
  set(ENV{QUILT_RELOCATABLE_INSTALL} 1)
endif()
