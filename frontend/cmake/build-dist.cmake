# Lays out the page folder from the page's sources:
#   SOURCE_DIR/public/*       → DIST_DIR/            (icons, manifest, brand images)
#   SOURCE_DIR/*.html         → DIST_DIR/
#   SOURCE_DIR/src/*.js|*.css → DIST_DIR/assets/
# The folder is emptied first so that a removed source does not linger in the embedded table.
# Usage: cmake -DSOURCE_DIR=... -DDIST_DIR=... [-DSTAMP=...] -P build-dist.cmake
foreach(var SOURCE_DIR DIST_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-dist.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB pages "${SOURCE_DIR}/*.html")
file(GLOB scripts "${SOURCE_DIR}/src/*.js")
file(GLOB styles "${SOURCE_DIR}/src/*.css")

# The policy allows 'self' scripts only: an inline script would be blocked without a word in the
# window, so it fails the build instead.
foreach(page IN LISTS pages)
  file(READ "${page}" html)
  string(REGEX MATCHALL "<[sS][cC][rR][iI][pP][tT][^>]*>" tags "${html}")
  foreach(tag IN LISTS tags)
    if(NOT tag MATCHES "[ \t\r\n]src=")
      message(FATAL_ERROR "${page}: inline script ${tag}: load scripts from /assets/ instead")
    endif()
  endforeach()
  if(html MATCHES "[ \t\r\n]on[a-zA-Z]+=[\"']")
    message(FATAL_ERROR "${page}: inline event handler attribute: attach handlers from a module")
  endif()
endforeach()

file(REMOVE_RECURSE "${DIST_DIR}")
file(MAKE_DIRECTORY "${DIST_DIR}/assets")
file(COPY "${SOURCE_DIR}/public/" DESTINATION "${DIST_DIR}")
file(COPY ${pages} DESTINATION "${DIST_DIR}")
file(COPY ${scripts} ${styles} DESTINATION "${DIST_DIR}/assets")

if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
