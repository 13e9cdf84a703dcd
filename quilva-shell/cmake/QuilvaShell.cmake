# Building shell executables around an embedded page.
#
# quilva_embed_page(<target> PAGE_DIR <folder> [DEPENDS <targets>...])
#   Compiles the page folder into <target> as its embedded table (the functions of
#   framework/assets/embedded_assets.hpp; <target> links that header's library). The folder
#   may not exist until the DEPENDS targets have run. The generator runs on every build but
#   rewrites its output only when a page file, the fallback icon or the generator itself
#   changed, so an unchanged page costs a look at the files' dates and nothing recompiles.
#   Compressed files are shared through ${CMAKE_BINARY_DIR}/embed-cache, so every program
#   embedding a file compresses it once.
#
# quilva_add_shell(<name> PAGE_DIR <folder> [DEPENDS <targets>...])
#   The shell program embedding that page, written to its own folder:
#   ${CMAKE_BINARY_DIR}/shells/<name>/, except quilva-shell itself, which goes to
#   ${CMAKE_BINARY_DIR}/quilva-shell/. The folder is in the target property QUILVA_SHELL_DIR,
#   so steps that place files beside the executable can read it.

set(QUILVA_ICON_FALLBACK "${CMAKE_CURRENT_LIST_DIR}/../context/icon.ico" CACHE INTERNAL
    "Icon group used when a page lacks favicon-16/32/48.png")

function(quilva_embed_page target)
  cmake_parse_arguments(E "" "PAGE_DIR" "DEPENDS" ${ARGN})
  if(NOT E_PAGE_DIR)
    message(FATAL_ERROR "quilva_embed_page(${target}): PAGE_DIR is required")
  endif()
  get_filename_component(page_dir "${E_PAGE_DIR}" ABSOLUTE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}")
  set(out_cpp "${out_dir}/embedded_assets.cpp")
  add_custom_target(${target}_embed_page
    COMMAND quilva_embed_assets --page "${page_dir}" --out "${out_cpp}" --icon-fallback "${QUILVA_ICON_FALLBACK}"
            --cache "${CMAKE_BINARY_DIR}/embed-cache"
    BYPRODUCTS "${out_cpp}" "${out_cpp}.inputs" "${out_cpp}.stat"
    COMMENT "Embedding ${page_dir} into ${target}"
    VERBATIM)
  add_dependencies(${target}_embed_page quilva_embed_assets)
  if(E_DEPENDS)
    add_dependencies(${target}_embed_page ${E_DEPENDS})
  endif()
  target_sources(${target} PRIVATE "${out_cpp}")
  target_link_libraries(${target} PRIVATE quilva::framework_assets)
  add_dependencies(${target} ${target}_embed_page)
endfunction()

function(quilva_add_shell name)
  cmake_parse_arguments(S "" "PAGE_DIR" "DEPENDS" ${ARGN})
  if(NOT S_PAGE_DIR)
    message(FATAL_ERROR "quilva_add_shell(${name}): PAGE_DIR is required")
  endif()
  if(name STREQUAL "quilva-shell")
    set(shell_dir "${CMAKE_BINARY_DIR}/quilva-shell")
  else()
    set(shell_dir "${CMAKE_BINARY_DIR}/shells/${name}")
  endif()
  add_executable(${name} "${PROJECT_SOURCE_DIR}/quilva-shell/src/main.cpp")
  target_link_libraries(${name} PRIVATE quilva::shell quilva::framework quilva::build_flags)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${shell_dir}"
    QUILVA_SHELL_DIR "${shell_dir}")
  quilva_embed_page(${name} PAGE_DIR "${S_PAGE_DIR}" DEPENDS ${S_DEPENDS})
endfunction()
