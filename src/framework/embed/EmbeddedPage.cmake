# kvt_add_embedded_page(<object-library> <page-dir> [GENERATED] [DEPENDS <targets>...])
#
# Generates a C++ source holding the page folder's files (see kvt_embed_page.cpp) and compiles it
# into an OBJECT library. A program is `main` + the kvt_app library + one such object, so another
# program with another page costs one more object and one more link.
# DEPENDS names targets or files that produce the folder (for example the page build's target and
# a stamp file it writes, so that a rebuilt page is embedded again).
# GENERATED: the folder is written by the build itself (named in DEPENDS), so its files are not
# globbed: their names change with every page build and the folder may not exist yet.
function(kvt_add_embedded_page name page_dir)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "GENERATED" "" "DEPENDS")
  get_filename_component(dir "${page_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.page.cpp")
  set(page_files)
  if(NOT ARG_GENERATED)
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS "${dir}/*")
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND kvt_embed_page "${dir}" "${out}"
    DEPENDS kvt_embed_page ${page_files} ${ARG_DEPENDS}
    COMMENT "Embedding page files of ${dir}"
    VERBATIM)
  add_library(${name} OBJECT "${out}")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()

# kvt_add_embedded_bytes(<object-library> <function> <file>): one file as raw bytes,
# `std::span<const unsigned char> <function>()`.
function(kvt_add_embedded_bytes name function file)
  get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.bytes.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND kvt_embed_page --bytes "${function}" "${path}" "${out}"
    DEPENDS kvt_embed_page "${path}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  add_library(${name} OBJECT "${out}")
endfunction()
