# `cmake --install` and the Debian package: the Linux program, the udev rule that lets the
# user at the seat open the adapter, and the manual page.
include(GNUInstallDirs)

# udev reads its rules from its own folder only, whatever the install prefix: ask udev where
# that is, else take the folder a merged-/usr Debian has. A package installs under /usr, so
# its rule lands in that folder by a relative path.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(default_rules_dir lib/udev/rules.d)
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_get_variable(udev_dir udev udevdir)
  endif()
  if(udev_dir)
    set(default_rules_dir ${udev_dir}/rules.d)
  else()
    set(default_rules_dir /usr/lib/udev/rules.d)
  endif()
endif()
set(QUELLMARK_UDEV_RULES_DIR ${default_rules_dir} CACHE PATH "Where the adapter's udev rule goes")

install(TARGETS quellmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/linux/70-pelorix.rules DESTINATION ${QUELLMARK_UDEV_RULES_DIR})
install(FILES packaging/linux/quellmark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellmark)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Corvane support <support@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update tool for the Corvane Pelorix USB-C adapter")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The rule takes effect at once for an adapter already plugged in.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/linux/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
