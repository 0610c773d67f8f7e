include_guard(GLOBAL)
# A program that hosts preference panes (the preferences window, and tests that load the pane
# as it does). The pane's plug-in finds the seam in the host: the host exports its symbols and
# carries every object of the desktop's archives, also those that only a plug-in calls.
find_package(PkgConfig REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
pkg_check_modules(TANDREL_HOST_GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
function(tandrel_add_pane_host name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/host/pane_host.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/host)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${name} PRIVATE
    "LINKER:--whole-archive"
    "$<TARGET_FILE:platform_linux_appkit>"
    "$<TARGET_FILE:platform_linux_launch>"
    "$<TARGET_FILE:platform_linux>"
    "LINKER:--no-whole-archive")
  target_link_libraries(${name} PRIVATE platform_linux_appkit platform_linux Qt6::Widgets
                                        PkgConfig::TANDREL_HOST_GLIB)
  add_dependencies(${name} platform_linux_appkit platform_linux_launch platform_linux)
endfunction()
