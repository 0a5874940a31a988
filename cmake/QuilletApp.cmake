# quillet_add_app(<name> CONTEXT <context-target>): the program, linked with one build variant's
# settings (see quillet_add_context), in two parts:
#
#   <name>           the executable: the entry (src/main.cpp). It links no GUI library, answers
#                    --version and --help and hands a start to the running copy without loading
#                    any; the copy that runs loads the GUI module, in the same process.
#   <name>-gui       the GUI module lib<name>-gui.so (src/gui_main.cpp): the shell on the GTK
#                    backend. It lands in the build's lib/quillet-desktop/gui/, beside the bridge's
#                    web-extensions/, where the entry looks for it (src/platform/private_libs.h),
#                    as it is installed in <prefix>/lib/quillet-desktop/gui/.
#
# Building <name> builds both.
set(QUILLET_PRIVATE_LIB_DIR ${CMAKE_BINARY_DIR}/lib/quillet-desktop)

function(_quillet_optimised_link target)
  # Unused sections and unused libraries are dropped.
  target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:--as-needed LINKER:-O1)
  if(QUILLET_LTO)
    target_link_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-flto=auto>")
  endif()
endfunction()

function(quillet_add_app name)
  cmake_parse_arguments(ARG "" "CONTEXT" "" ${ARGN})
  add_library(${name}-gui MODULE ${PROJECT_SOURCE_DIR}/src/gui_main.cpp)
  target_link_libraries(${name}-gui PRIVATE quillet_shell quillet_platform_gtk ${ARG_CONTEXT})
  set_target_properties(${name}-gui PROPERTIES
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${QUILLET_PRIVATE_LIB_DIR}/gui
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/gui_module.map)
  target_link_options(${name}-gui PRIVATE
    LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/gui_module.map)
  _quillet_optimised_link(${name}-gui)

  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${name} PRIVATE quillet_shell_launch quillet_gui_module ${ARG_CONTEXT})
  target_compile_definitions(${name} PRIVATE QUILLET_GUI_MODULE="gui/lib${name}-gui.so")
  _quillet_optimised_link(${name})
  # The entry needs only the C library: the little of the C++ runtime it uses is linked in, which
  # spares a second start the loading of libstdc++ (the GUI module loads its own). It exports no
  # C++ name, so the two never meet.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUILLET_SANITIZE AND NOT QUILLET_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  add_dependencies(${name} ${name}-gui)
endfunction()

quillet_add_app(quillet-desktop CONTEXT quillet_context_default)
