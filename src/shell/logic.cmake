# The shell's rules that need no GUI: state and preferences, regions, the probe's connection,
# language, badge texts, navigation and deep-link rules, capability copies, launch arguments.
add_library(quillet_shell_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/prefs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probe_connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/badge_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigation_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deep_link_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_capability_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch_args.cpp
)
# builtin_regions() reads the build's region table through context::build_settings(), which the
# program gets from the context library; the unit tests bring a table of their own.
target_link_libraries(quillet_shell_logic
  PUBLIC quillet_base nlohmann_json::nlohmann_json Boost::url Threads::Threads
  PRIVATE quillet_user_dirs)
