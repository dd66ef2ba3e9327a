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
