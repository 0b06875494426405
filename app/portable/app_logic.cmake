# The window program's portable logic (number readers, input conversions, layout arithmetic,
# result messages), built into Tavrel.exe and natively for its unit tests. The message texts
# are the command line's, so that both front ends say the same thing.
if(NOT TARGET tavrel_app_logic)
  file(GLOB tavrel_app_logic_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
  add_library(tavrel_app_logic STATIC ${tavrel_app_logic_sources}
              "${PROJECT_SOURCE_DIR}/cli/result_messages.cpp")
  target_include_directories(tavrel_app_logic PUBLIC "${CMAKE_CURRENT_LIST_DIR}"
                                                     "${PROJECT_SOURCE_DIR}/cli")
  tavrel_warnings(tavrel_app_logic)
endif()
