# quilt_add_test_support(<target> <common library>): the test support
# library, built against the given build of the shared library.
set(quilt_test_support_dir ${CMAKE_CURRENT_LIST_DIR})
function(quilt_add_test_support target common_library)
  add_library(${target} STATIC
    ${quilt_test_support_dir}/bitmaps.cpp
    ${quilt_test_support_dir}/bytes.cpp
    ${quilt_test_support_dir}/child_process.cpp
    ${quilt_test_support_dir}/console_texts.cpp
    ${quilt_test_support_dir}/files.cpp)
  target_include_directories(${target} PUBLIC ${quilt_test_support_dir})
  target_link_libraries(${target} PUBLIC ${common_library})
  target_compile_definitions(${target} PRIVATE
    QUILT_FIXTURE_DIR="${quilt_test_support_dir}/../fixtures")
endfunction()
