# Included by e2e test folders that lay out test pages.
include_guard(GLOBAL)
# quilva_e2e_page(<out_var> <name> FILES <file>...)
# Lays out a test page folder in the build tree from the shared driver (driver.js) and the
# given files, and returns the folder in <out_var>. Editing a file re-runs the configure.
set(QUILVA_E2E_DRIVER "${CMAKE_CURRENT_LIST_DIR}/page/driver.js" CACHE INTERNAL "")
function(quilva_e2e_page out_var name)
  cmake_parse_arguments(P "" "" "FILES" ${ARGN})
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/pages/${name}")
  configure_file("${QUILVA_E2E_DRIVER}" "${folder}/driver.js" COPYONLY)
  foreach(file IN LISTS P_FILES)
    get_filename_component(file_name "${file}" NAME)
    configure_file("${file}" "${folder}/${file_name}" COPYONLY)
  endforeach()
  set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()
