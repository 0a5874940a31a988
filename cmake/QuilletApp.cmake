# quillet_link_bridge_extension(): a program built in this folder of the build tree finds the
# bridge's web-process extension through lib/quillet-desktop beside it.
function(quillet_link_bridge_extension)
  if(NOT CMAKE_CURRENT_BINARY_DIR STREQUAL CMAKE_BINARY_DIR)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lib)
    file(CREATE_LINK ${QUILLET_BRIDGE_LIB_DIR} ${CMAKE_CURRENT_BINARY_DIR}/lib/quillet-desktop
         SYMBOLIC)
  endif()
endfunction()

# quillet_add_app(<name> CONTEXT <context-target>): the program (the shell on the GTK backend),
# linked with one build variant's settings (see quillet_add_context).
function(quillet_add_app name)
  cmake_parse_arguments(ARG "" "CONTEXT" "" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${name} PRIVATE quillet_shell quillet_platform_gtk ${ARG_CONTEXT})
  # Unused sections and unused libraries are dropped.
  target_link_options(${name} PRIVATE LINKER:--gc-sections LINKER:--as-needed LINKER:-O1)
  if(QUILLET_LTO)
    target_link_options(${name} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-flto=auto>")
  endif()
  quillet_link_bridge_extension()
endfunction()

quillet_add_app(quillet-desktop CONTEXT quillet_context_default)
