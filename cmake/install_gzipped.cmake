# Run by `cmake --install` and by CPack, not when configuring: installs one
# file compressed with gzip -9n (the best compression, and no name or time in
# the header, so that a rebuild gives the same bytes), as Debian has manual
# pages and changelogs.
#
# quilt_install_gzipped(<source> <destination directory> <gzip> <work directory>
#                       [DOC_DIR <directory>])
# With DOC_DIR, the source is a manual page whose line ".ds doc-dir ..." is
# set to where this installation puts the README files. That directory is
# known only now: `cmake --install --prefix` changes it after configuring.
# An archive that CPack makes (the tar.gz) is unpacked anywhere, so its pages
# name the directory inside the unpacked tree (QUILT_RELOCATABLE_INSTALL, set
# by cmake/cpack_generator_options.cmake).
function(quilt_install_gzipped source destination gzip work_dir)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "DOC_DIR" "")
  get_filename_component(name "${source}" NAME)
  file(MAKE_DIRECTORY "${work_dir}")
  set(input "${source}")
  if(DEFINED arg_DOC_DIR)
    if(IS_ABSOLUTE "${arg_DOC_DIR}")
      set(doc_dir "${arg_DOC_DIR}/")
    elseif(DEFINED ENV{QUILT_RELOCATABLE_INSTALL})
      set(doc_dir "${arg_DOC_DIR}/ of the unpacked archive")
    else()
      set(doc_dir "${CMAKE_INSTALL_PREFIX}/${arg_DOC_DIR}/")
    endif()
    # As troff text: a backslash is \e, a hyphen in a path is \- (a minus sign
    # that a reader may copy), and a run of slashes is one slash.
    string(REGEX REPLACE "/+" "/" doc_dir "${doc_dir}")
    string(REPLACE "\\" "\\e" doc_dir "${doc_dir}")
    string(REPLACE "-" "\\-" doc_dir "${doc_dir}")
    file(READ "${source}" page)
    string(REGEX MATCH "\n\\.ds doc-dir [^\n]*" line "${page}")
    string(REPLACE "${line}" "\n.ds doc-dir ${doc_dir}" page "${page}")
    set(input "${work_dir}/${name}")
    file(WRITE "${input}" "${page}")
  endif()
  execute_process(COMMAND "${gzip}" -9n -c
                  INPUT_FILE "${input}" OUTPUT_FILE "${work_dir}/${name}.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${gzip} -9n failed on ${input}: ${status}")
  endif()
  if(IS_ABSOLUTE "${destination}")
    set(target "${destination}")
  else()
    set(target "${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  file(INSTALL "${work_dir}/${name}.gz" DESTINATION "${target}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
