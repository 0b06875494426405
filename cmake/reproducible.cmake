# Release builds give the same bytes wherever and whenever they are built: no folder names in
# the binaries and, on Windows, the PE time stamps taken from SOURCE_DATE_EPOCH (the commit
# time that scripts/release.sh passes), fixed when the build is configured.
option(TAVREL_REPRODUCIBLE "Build binaries that do not depend on the build folder or time" OFF)
set(TAVREL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
    "Seconds since 1970 stamped into release binaries (default: the SOURCE_DATE_EPOCH of configure)")

if(TAVREL_REPRODUCIBLE)
  if(NOT TAVREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "TAVREL_REPRODUCIBLE needs SOURCE_DATE_EPOCH (seconds since 1970); "
                        "scripts/release.sh takes it from the commit")
  endif()
  # __FILE__ and any debug information name the source as seen from its own root
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=tavrel"
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=tavrel-build"
                      "-ffile-prefix-map=${TAVREL_DEPS_DIR}=deps")
  if(WIN32)
    # ld stamps a PE image with SOURCE_DATE_EPOCH when it is set, else with the current time;
    # the launcher sets it for every link, whoever starts the build
    set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${TAVREL_SOURCE_DATE_EPOCH}")
    set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${TAVREL_SOURCE_DATE_EPOCH}")
    # the COFF symbol table names every object's source file: released images carry none
    add_link_options(-s)
  endif()
endif()
