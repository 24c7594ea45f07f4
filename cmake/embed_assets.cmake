# quorvel_embed_assets(<target> DIR <folder> FUNCTION <name> [DEPENDS <files or targets>...])
#   A static library whose function `const quorvel::AssetTable& <name>()` returns every file under
#   <folder>, brotli-compressed, keyed by "/" + its relative path. Rebuilt when a file changes;
#   with NO_GLOB (a folder that a build step rewrites) only when one of DEPENDS changes.
if(NOT TARGET quorvel_embed_assets_tool)
  pkg_check_modules(EMBED_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc)
  add_executable(quorvel_embed_assets_tool ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)
  target_link_libraries(quorvel_embed_assets_tool PRIVATE PkgConfig::EMBED_BROTLI)
  set_target_properties(quorvel_embed_assets_tool PROPERTIES OUTPUT_NAME quorvel_embed_assets)
endif()

function(quorvel_embed_assets target)
  cmake_parse_arguments(E "NO_GLOB" "DIR;FUNCTION" "DEPENDS" ${ARGN})
  set(files)
  if(NOT E_NO_GLOB)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${E_DIR}/*)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND quorvel_embed_assets_tool ${E_DIR} ${out} ${E_FUNCTION}
    DEPENDS quorvel_embed_assets_tool ${files} ${E_DEPENDS}
    COMMENT "Embedding ${E_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC quorvel_flags)
endfunction()
