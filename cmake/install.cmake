# What `cmake --install` puts in place: the shared library with its SONAME
# and development link, the header, chanplay.pc, the CMake package with the
# target chanplay::chanplay, the demo as chanplay-demo with its manual page,
# and the docs. The Debian packages are made from debian/ over this.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header's version is the project's: one number, said twice, checked here.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/chanplay.h _version_lines
     REGEX "^#define CHANPLAY_VERSION_(MAJOR|MINOR|PATCH|TWEAK) ")
string(REGEX REPLACE "#define CHANPLAY_VERSION_[A-Z]+ ([0-9]+)" "\\1" _header_version "${_version_lines}")
string(REPLACE ";" "." _header_version "${_header_version}")
if(NOT _header_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/chanplay.h says version ${_header_version}, the project ${PROJECT_VERSION}")
endif()

target_include_directories(chanplay INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

set(CHANPLAY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/chanplay)
install(TARGETS chanplay EXPORT chanplayTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/include/chanplay.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT chanplayTargets NAMESPACE chanplay:: DESTINATION ${CHANPLAY_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/chanplayConfig.cmake.in
  ${PROJECT_BINARY_DIR}/chanplayConfig.cmake INSTALL_DESTINATION ${CHANPLAY_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/chanplayConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/chanplayConfig.cmake ${PROJECT_BINARY_DIR}/chanplayConfigVersion.cmake
  DESTINATION ${CHANPLAY_CMAKE_DIR} COMPONENT dev)

# Relocatable, the prefix found from where the .pc file lies; the system's
# copy names its prefix plainly, so that its -I/usr/include is seen as the
# system's own and left out.
set(CHANPLAY_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(CHANPLAY_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH CHANPLAY_PC_PREFIX /${CHANPLAY_PC_DIR} /)
  string(REGEX REPLACE "/$" "" CHANPLAY_PC_PREFIX "\${pcfiledir}/${CHANPLAY_PC_PREFIX}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/chanplay.pc.in ${PROJECT_BINARY_DIR}/chanplay.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/chanplay.pc DESTINATION ${CHANPLAY_PC_DIR} COMPONENT dev)

# The demo of a prefix install finds the library beside it, wherever the
# prefix lies; the system's copy needs no run path (Debian allows none).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set_target_properties(chanplay_demo PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
install(TARGETS chanplay_demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/chanplay-demo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
