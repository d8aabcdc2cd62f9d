# Install-time steps that need the install prefix: the first store and the desktop entry.
# Runs inside `cmake --install`; the variables come from desktop/CMakeLists.txt.
set(nb_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# The first store: the reference tables only, made by the store tool, when none is there.
if(EXISTS "${nb_root}/Data/Normbook.bin")
  message(STATUS "Keeping the store: ${nb_root}/Data/Normbook.bin")
else()
  message(STATUS "First store: ${nb_root}/Data/Normbook.bin")
  execute_process(COMMAND "${NB_STORE_TOOL}" init "${nb_root}/Data" RESULT_VARIABLE nb_rc)
  if(NOT nb_rc EQUAL 0)
    message(FATAL_ERROR "normbook-store init failed: ${nb_rc}")
  endif()
endif()

# The desktop entry. Exec is quoted as the desktop entry format asks: inside double quotes a
# backslash, double quote, backquote or dollar sign takes a backslash, and the backslash
# itself is doubled once more by the string escaping of the file.
if(NB_DESKTOP_DIR STREQUAL "")
  set(nb_share "${nb_root}/share")
else()
  set(nb_share "$ENV{DESTDIR}${NB_DESKTOP_DIR}/share")
endif()
set(nb_exe "${CMAKE_INSTALL_PREFIX}/Normbook")
string(REPLACE "\\" "\\\\\\\\" nb_exe "${nb_exe}")
string(REPLACE "\"" "\\\\\"" nb_exe "${nb_exe}")
string(REPLACE "`" "\\\\`" nb_exe "${nb_exe}")
string(REPLACE "$" "\\\\$" nb_exe "${nb_exe}")
set(NB_DESKTOP_EXEC "\"${nb_exe}\"")
string(REPLACE "\\" "\\\\" NB_DESKTOP_PATH "${CMAKE_INSTALL_PREFIX}")
configure_file("${NB_DESKTOP_TEMPLATE}" "${NB_DESKTOP_OUT}" @ONLY)
file(INSTALL "${NB_DESKTOP_OUT}" DESTINATION "${nb_share}/applications")
foreach(size IN LISTS NB_ICON_SIZES)
  file(INSTALL "${NB_ICON_DIR}/${size}x${size}/apps/normbook.png"
       DESTINATION "${nb_share}/icons/hicolor/${size}x${size}/apps")
endforeach()
