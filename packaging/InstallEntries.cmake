# Run by `cmake --install`: writes the desktop entry and the bus service file with the
# executable's installed path, known only once the prefix is (`--prefix ~/.local`). A bare
# `wendelbrook` would need the prefix's bin folder on PATH, which ~/.local/bin joins only at
# the next login. Set by the caller: WENDELBROOK_PACKAGING_DIR, WENDELBROOK_BINDIR,
# WENDELBROOK_DATADIR.

set(executable "${CMAKE_INSTALL_PREFIX}/${WENDELBROOK_BINDIR}/wendelbrook")

# Both files split Exec into words as a shell would: a path with a space or a shell
# character is quoted, and within the quotes ", `, $ and \ are escaped.
set(quoted "${executable}")
if(NOT quoted MATCHES "^[A-Za-z0-9_/.+,:=@-]+$")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  set(quoted "\"${quoted}\"")
endif()
set(WENDELBROOK_SERVICE_EXEC "${quoted}")
# A desktop entry's value is unescaped once more before it is split (\\ is one backslash),
# and % starts a field code.
string(REPLACE "\\" "\\\\" WENDELBROOK_DESKTOP_EXEC "${quoted}")
string(REPLACE "%" "%%" WENDELBROOK_DESKTOP_EXEC "${WENDELBROOK_DESKTOP_EXEC}")

set(share "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${WENDELBROOK_DATADIR}")
foreach(entry "applications/com.wendelbrook.Wendelbrook.desktop" "dbus-1/services/com.wendelbrook.Wendelbrook.service")
  get_filename_component(name "${entry}" NAME)
  message(STATUS "Installing: ${share}/${entry}")
  configure_file("${WENDELBROOK_PACKAGING_DIR}/${name}.in" "${share}/${entry}" @ONLY)
endforeach()
