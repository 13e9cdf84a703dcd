# Lays out a test copy of the real page: the page folder as built, plus the reporter module
# (and the shared driver it imports) in assets/, loaded by index.html after the page's own
# module. The page's policy runs only its own files, each by its hash, so the reporter is a
# file of the page like any other.
# Usage: cmake -DDIST_DIR=... -DOUT_DIR=... -DREPORTER=... -DDRIVER=... -P add-reporter.cmake
foreach(var DIST_DIR OUT_DIR REPORTER DRIVER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "add-reporter.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT_DIR}")
file(COPY "${DIST_DIR}/" DESTINATION "${OUT_DIR}")
file(COPY "${REPORTER}" "${DRIVER}" DESTINATION "${OUT_DIR}/assets")

file(READ "${OUT_DIR}/index.html" html)
string(FIND "${html}" "</head>" head_end)
if(head_end EQUAL -1)
  message(FATAL_ERROR "${DIST_DIR}/index.html has no </head> to add the reporter before")
endif()
get_filename_component(reporter_name "${REPORTER}" NAME)
string(REPLACE "</head>" "  <script type=\"module\" src=\"/assets/${reporter_name}\"></script>\n</head>" html "${html}")
file(WRITE "${OUT_DIR}/index.html" "${html}")
