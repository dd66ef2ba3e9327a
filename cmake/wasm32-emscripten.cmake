# WebAssembly with Debian's emscripten package. Programs run under Node, the
# host's folders mounted at their own paths (cmake/node-host-files.js), so
# that tests given host paths read and write them.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
find_program(PELLWICK_NODE node REQUIRED)
# Node 20's fetch cannot read the module's file: the loader reads it instead.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELLWICK_NODE};--no-experimental-fetch)
set(PELLWICK_NODE_PRE_JS ${CMAKE_CURRENT_LIST_DIR}/node-host-files.js)
