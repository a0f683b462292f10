# The Debian package, built by CPack from the install rules: scripts/package builds what they
# install, then runs `cpack -G DEB` in the build folder, which writes
# halvora-hx1_<version>_<arch>.deb there.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvora-hx1)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Halvora)
set(CPACK_PACKAGE_CONTACT "Halvora HX-1 developers <hx1@halvora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator of the Halvora HX-1 gaming keyboard")
# Wrapped by hand: CPack keeps the lines as they are, and terminals show 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "The desktop configurator of the Halvora HX-1 USB gaming keyboard. It lives in"
  "the tray, opens when the keyboard is plugged in, and re-assigns the keys of the"
  "keyboard's three on-board profiles, records and edits macros, sets the lighting"
  "and paints keys, switches profiles, backs up and restores the whole"
  "configuration, and sets the report rate."
  "."
  "The package holds the program, the command-line tool hx1ctl, the vendor HID"
  "library, a menu entry, an autostart entry that starts the program in the tray"
  "at log-in, and a udev rule that lets the user at the seat open the keyboard.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installing into a staging root (DESTDIR) with the real prefix lets the autostart link and its
# /etc folder land where they belong in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://halvora.example/hx-1)
# Library dependencies come from dpkg-shlibdeps; the vendor library itself is loaded with
# dlopen and lies in the package's private folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The post-install step applies the udev rule to a keyboard already plugged in. There is no
# post-removal step: udevd reads its rules again by itself when one goes, and a package with
# neither configuration files nor a post-removal script leaves nothing behind on removal, not
# even its record in dpkg's database.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS udev)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/package/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageWithoutPostrm.cmake)

include(CPack)
