# Three Debian packages from CPack (`cpack -G DEB` in a build configured
# with CHANPLAY_DEBIAN and the prefix /usr): libchanplay1 the runtime,
# libchanplay-dev for building against it, chanplay-demo the demo host.
# Each carries the copyright file and changelog Debian policy asks for.
set(_packages runtime libchanplay1 dev libchanplay-dev demo chanplay-demo)
set(_debian ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${_debian}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/chanplay-demo.1 ${_debian}/chanplay-demo.1 COPYONLY)
# Compressed as policy asks: gzip -9, no name or time stamp.
foreach(_file changelog chanplay-demo.1)
  add_custom_command(OUTPUT ${_debian}/${_file}.gz
    COMMAND gzip -9nc ${_debian}/${_file} > ${_debian}/${_file}.gz DEPENDS ${_debian}/${_file})
endforeach()
add_custom_target(chanplay_debian_docs ALL DEPENDS ${_debian}/changelog.gz ${_debian}/chanplay-demo.1.gz)
install(FILES ${_debian}/chanplay-demo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT demo)
while(_packages)
  list(POP_FRONT _packages _component _package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_debian}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${_component})
  string(TOUPPER ${_component} _component)
  set(CPACK_DEBIAN_${_component}_PACKAGE_NAME ${_package})
endwhile()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libchanplay-dev
  COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chanplay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the chanplay developers")
set(CPACK_PACKAGE_CONTACT "the chanplay developers <chanplay@example.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(_exact "libchanplay1 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The formats' plugins (see README); sound goes to a sound server or ALSA.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "gstreamer1.0-alsa")
# A shlibs file for packages linking it; the ldconfig cache is brought up
# to date by a trigger, so the maintainer scripts CPack would write to call
# ldconfig are replaced by ones that do nothing.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/triggers ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "play audio files on eight numbered channels
chanplay is a small library with a plain C interface of six functions that
plays audio files for a host program on eight numbered channels: start a
file, ask whether it plays, set its volume step, stop it. It decodes and
plays through GStreamer, to the sound server or an ALSA device.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# chanplay.pc names the GStreamer modules the library links.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_exact}, libgstreamer1.0-dev, libgstreamer-plugins-base1.0-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "play audio files on eight numbered channels - development files
chanplay is a small library with a plain C interface of six functions that
plays audio files for a host program on eight numbered channels.
.
This package holds the header, which is also the manual, the pkg-config
file and the CMake package (target chanplay::chanplay).")

set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_DEMO_PACKAGE_SHLIBDEPS ON)
# The library is found in the build tree; the dependency on it is exact.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "${_exact}")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "play sound files on chanplay's channels
chanplay-demo plays up to eight sound files at once on the channels of the
chanplay library and shows a live bar per channel until every one ended.
With no file it plays a few tones it makes itself.")

include(CPack)
