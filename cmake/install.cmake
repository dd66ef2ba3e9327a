# What `cmake --install` gives a C or C++ developer: include/pellwick.h, the
# library (shared, and libpellwick.a for static linking), a CMake package
# (find_package(pellwick CONFIG) -> pellwick::pellwick, pellwick::pellwick_static)
# and pkg-config's pellwick.pc (--static for the archive). Java's files are
# installed by java/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS pellwick pellwick_static EXPORT pellwick_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/pellwick.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pellwick)
install(EXPORT pellwick_targets NAMESPACE pellwick:: FILE pellwickTargets.cmake
  DESTINATION ${_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pellwickConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pellwickConfig.cmake INSTALL_DESTINATION ${_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pellwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pellwickConfig.cmake
  ${PROJECT_BINARY_DIR}/pellwickConfigVersion.cmake DESTINATION ${_package_dir})

# Relocatable: the prefix is found from where the file lies, so an install
# under any --prefix (or DESTDIR) is right.
file(RELATIVE_PATH PELLWICK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pellwick.pc.in ${PROJECT_BINARY_DIR}/pellwick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pellwick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The command-line tool, bin/pellwick, and its man page (made by running it,
# cli/CMakeLists.txt; none in a cross build, and none while the tool has no
# --man).
if(TARGET pellwick_tool)
  install(TARGETS pellwick_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)  # a cross build's is built on demand
  if(PELLWICK_MAN_PAGE)
    install(FILES ${PELLWICK_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
  endif()
endif()

# A Debian package of what is installed, from this machine's build against
# the system's libraries: `cpack -G DEB` in the build folder. Its Depends
# come from dpkg-shlibdeps, so that apt installs the decoders the tool links.
if(NOT CMAKE_CROSSCOMPILING)
  set(CPACK_PACKAGE_NAME pellwick)
  set(CPACK_PACKAGE_VENDOR "the pellwick developers")
  set(CPACK_PACKAGE_CONTACT "the pellwick developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "gray-level thresholds from the exponential conditional entropy of a co-occurrence matrix")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # and ldconfig runs for libpellwick.so.1
  set(CPACK_GENERATOR DEB)
  include(CPack)
endif()
