# quilt_add_version_resource(<program> <description>): gives a Windows
# program a version resource (FileVersion, ProductVersion, ProductName,
# FileDescription, LegalCopyright), which Explorer shows in its Properties.
# The version comes from project() of the top CMakeLists.txt, the copyright
# line from LICENSE, so neither is written twice.
include_guard(GLOBAL)

function(quilt_add_version_resource program description)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE quilt_rc_copyright REGEX "^Copyright " LIMIT_COUNT 1)
  string(APPEND quilt_rc_copyright "; MIT licence")
  set(quilt_rc_program ${program})
  set(quilt_rc_description "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_resource.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${program}_version.rc @ONLY)
  target_sources(${program} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${program}_version.rc)
endfunction()
