# The one version number lives in resources/version.h (the version record and the CLI include
# it); the project version, the manifest and the package names are read from there.
set(tavrel_version_header "${CMAKE_CURRENT_LIST_DIR}/../resources/version.h")
file(STRINGS "${tavrel_version_header}" tavrel_version_lines REGEX "^#define TAVREL_VERSION_")
set(TAVREL_VERSION "")
set(tavrel_version_numbers "")
foreach(line IN LISTS tavrel_version_lines)
  if(line MATCHES "^#define TAVREL_VERSION_TEXT \"([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)\"$")
    set(TAVREL_VERSION "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#define TAVREL_VERSION_NUMBERS ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)$")
    set(tavrel_version_numbers "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
  endif()
endforeach()
if(NOT TAVREL_VERSION OR NOT TAVREL_VERSION STREQUAL tavrel_version_numbers)
  message(FATAL_ERROR "resources/version.h: TAVREL_VERSION_TEXT (\"${TAVREL_VERSION}\") and "
                      "TAVREL_VERSION_NUMBERS (${tavrel_version_numbers}) must name one version a.b.c.d")
endif()
