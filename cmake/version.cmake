# The release's version and date, from the newest entry of the changelog,
# doc/changelog ("vesk X.Y.Z (YYYY-MM-DD)"): vesk_version, vesk_date. The one
# place they are read: CMakeLists.txt includes this file, and everything else
# asks it, run as a script (cmake -P cmake/version.cmake), which prints both.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH vesk_top)
file(STRINGS ${vesk_top}/doc/changelog vesk_changelog_head LIMIT_COUNT 1)
if(NOT vesk_changelog_head MATCHES "^vesk ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
  message(FATAL_ERROR "doc/changelog does not begin with vesk X.Y.Z (YYYY-MM-DD): ${vesk_changelog_head}")
endif()
set(vesk_version ${CMAKE_MATCH_1})
set(vesk_date ${CMAKE_MATCH_2})
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${vesk_version} ${vesk_date}")
endif()
