# The image decoders the command-line tool is built with, as one target,
# pellwick_decoders:
#   - by default the system's libraries (a developer's machine, the Debian
#     package);
#   - with -DPELLWICK_DECODERS_PREFIX=DIR, the static libraries of that prefix
#     (what scripts/build-decoders makes for the bundled builds), and nothing
#     of the system's: each archive named, in the order a static link needs.
set(PELLWICK_DECODERS_PREFIX "" CACHE PATH
  "A prefix of static decoder libraries (scripts/build-decoders) to link instead of the system's")

if(NOT PELLWICK_DECODERS_PREFIX)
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
  return()
endif()

set(_prefix ${PELLWICK_DECODERS_PREFIX})
if(NOT EXISTS ${_prefix}/.complete)
  message(FATAL_ERROR "PELLWICK_DECODERS_PREFIX=${_prefix} is not a finished build of "
    "scripts/build-decoders (no .complete marker)")
endif()
set(_math "")
if(NOT WIN32)
  set(_math m)
endif()
# NAME ARCHIVE DEPENDENCIES...: an imported archive that brings what it needs after it.
function(pellwick_decoder name archive)
  set(_file ${_prefix}/lib/lib${archive}.a)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "${_file} is missing from PELLWICK_DECODERS_PREFIX")
  endif()
  add_library(pellwick_decoder_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(pellwick_decoder_${name} PROPERTIES
    IMPORTED_LOCATION ${_file}
    INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
pellwick_decoder(zlib z ${_math})
pellwick_decoder(png png16 pellwick_decoder_zlib ${_math})
pellwick_decoder(jpeg jpeg)
pellwick_decoder(tiff tiff pellwick_decoder_jpeg pellwick_decoder_zlib ${_math})
pellwick_decoder(gif gif)
pellwick_decoder(webp webp ${_math})
add_library(pellwick_decoders INTERFACE)
target_link_libraries(pellwick_decoders INTERFACE pellwick_decoder_png pellwick_decoder_tiff
  pellwick_decoder_jpeg pellwick_decoder_gif pellwick_decoder_webp pellwick_decoder_zlib)
