# Writes the preferences window's menu entry and the login launcher's autostart entry, with the
# full paths of the installed programs.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(home "$ENV{HOME}")
if(home AND prefix MATCHES "^${home}(/|$)")
  set(config "$ENV{XDG_CONFIG_HOME}")
  if(NOT config)
    set(config "${home}/.config")
  endif()
  set(autostart "${config}/autostart")
elseif(prefix STREQUAL "/usr")
  set(autostart "/etc/xdg/autostart")
else()
  set(autostart "${prefix}/etc/xdg/autostart")
endif()

set(TANDREL_BINDIR "${prefix}/bin")
foreach(entry tandrel-preferences.desktop:${prefix}/share/applications
              tandrel-login-items.desktop:${autostart})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 folder)
  # Written in the build tree: the folder `cmake --install` runs in is nobody's business.
  configure_file("${TANDREL_ENTRIES_SOURCE}/${name}.in" "${TANDREL_ENTRIES_BINARY}/${name}" @ONLY)
  file(INSTALL "${TANDREL_ENTRIES_BINARY}/${name}" DESTINATION "${folder}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
