# The window program's portable logic (number readers, input conversions, layout arithmetic),
# built into Tavrel.exe and natively for its unit tests. Text conversions and the result
# messages come from common/, shared with the command line.
if(NOT TARGET tavrel_app_logic)
  file(GLOB tavrel_app_logic_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
  add_library(tavrel_app_logic STATIC ${tavrel_app_logic_sources})
  target_include_directories(tavrel_app_logic PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
  target_link_libraries(tavrel_app_logic PUBLIC tavrel_text tavrel_messages)
  tavrel_warnings(tavrel_app_logic)
endif()
