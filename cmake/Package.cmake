# The Debian package: `cpack -G DEB` in the build folder makes kestrova_<version>_<arch>.deb,
# which installs the program under /usr. Its Depends are what dpkg-shlibdeps finds the program,
# its workers and its modules linked against, and, by hand, the libraries loaded at first use
# (platform/lazy, JavaScriptCore) and what the program runs or reads by name. A package manager's
# installation has no app.json, so the program never replaces itself: updates come as packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VENDOR "Lornquist")
set(CPACK_PACKAGE_CONTACT "Kestrova developers <kestrova@lornquist.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard launcher and command palette")
set(CPACK_PACKAGE_DESCRIPTION "A global shortcut brings up a palette that ranks applications, commands,\n files, clipboard entries, snippets, quicklinks, calculator answers and\n extension commands, with window management, AI chat, notes and more.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded with dlopen at their first use, so dpkg-shlibdeps cannot see them (libcld2-0: the
# language detection of Translate); the rest is what the program starts or reads: bsdtar for
# store archives, xdg-open, the fonts it draws with, the image and SVG plugins of the toolkit, the
# keyboard data, and python3 for the dictation model converter in /usr/share/kestrova.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libatspi2.0-0, libglib2.0-0, libical3, libsimdjson14, libssl3, libwayland-client0 (>= 1.20.0), libxcb-xinput0, libxcb-xtest0, libxcb-screensaver0, libxcb-xinerama0, libjavascriptcoregtk-4.1-0, libcld2-0, libarchive-tools, xdg-utils, fonts-inter, libqt6svg6, qt6-image-formats-plugins, xkb-data, python3")
# qt6-wayland: the toolkit's Wayland platform, without which a Wayland session runs Kestrova
# through XWayland; qt6-translations-l10n: the toolkit's own texts in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, at-spi2-core, qt6-wayland, qt6-translations-l10n, fonts-noto-color-emoji, fonts-texgyre-math, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dictd, dict-gcide, apertium, evolution-data-server, zsh, python3-numpy, python3-torch, python3-yaml")
# No ldconfig in maintainer scripts for the private modules (cmake/deb_post_build.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_post_build.cmake)
include(CPack)
