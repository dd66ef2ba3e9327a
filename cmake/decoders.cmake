# The image decoders the command-line tool is built with, as one target,
# pellwick_decoders: the system's libraries (a developer's machine, the
# Debian package).
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PELLWICK_WEBP REQUIRED IMPORTED_TARGET libwebp)
add_library(pellwick_decoders INTERFACE)
target_link_libraries(pellwick_decoders INTERFACE
  PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF PkgConfig::PELLWICK_WEBP ZLIB::ZLIB)
