# What `cmake --install` lays out under the prefix, besides the two programs
# (their folders install them into bin/): the resources where an installed
# program looks for them, and the desktop's launcher, file types and icon.
# The desktop files are the component "desktop", which installs on its own.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/sonabelle USE_SOURCE_PERMISSIONS)

set(desktop_folder ${CMAKE_SOURCE_DIR}/resources/desktop)
install(FILES ${desktop_folder}/sonabelle.desktop DESTINATION share/applications COMPONENT desktop)
install(FILES ${desktop_folder}/sonabelle-mime.xml DESTINATION share/mime/packages RENAME sonabelle.xml
  COMPONENT desktop)
foreach(size 48 128 256)
  install(FILES ${desktop_folder}/icons/sonabelle-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME sonabelle.png COMPONENT desktop)
endforeach()
