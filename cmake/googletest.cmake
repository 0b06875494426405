# GoogleTest compiled for the target from Debian's sources (googletest package), for the
# cross builds, which cannot link the host's libraries. Its project defines GTest::gtest and
# GTest::gtest_main, the targets that find_package(GTest) gives natively.
set(tavrel_googletest_source "/usr/src/googletest" CACHE PATH "GoogleTest sources (googletest package)")
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory("${tavrel_googletest_source}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endif()
