# pellwick.jar: the classes, this machine's library under
# org/pellwick/native/HOST_PLATFORM/, and every OS-ARCH/ folder of
# OTHER_NATIVES under org/pellwick/native/OS-ARCH/ (this machine's own build
# wins over a staged one for the same platform). Written beside OUTPUT and
# renamed into place.
file(REMOVE_RECURSE ${STAGE})
set(_native ${STAGE}/org/pellwick/native)
file(GLOB _others LIST_DIRECTORIES true ${OTHER_NATIVES}/*-*)
foreach(_dir IN LISTS _others)
  if(IS_DIRECTORY ${_dir})
    get_filename_component(_platform ${_dir} NAME)
    file(GLOB _files ${_dir}/*)
    file(COPY ${_files} DESTINATION ${_native}/${_platform})
  endif()
endforeach()
file(REMOVE_RECURSE ${_native}/${HOST_PLATFORM})
# Under its unversioned name (the file itself may be libpellwick.so.1.0.0).
file(MAKE_DIRECTORY ${_native}/${HOST_PLATFORM})
file(COPY_FILE ${HOST_LIBRARY} ${_native}/${HOST_PLATFORM}/${HOST_LIBRARY_NAME})
# The list the loader names in its message where the jar has no build.
file(GLOB _platforms LIST_DIRECTORIES true RELATIVE ${_native} ${_native}/*)
list(SORT _platforms)
list(JOIN _platforms "\n" _list)
file(WRITE ${_native}/platforms.txt "${_list}\n")
message(STATUS "pellwick.jar holds builds for: ${_platforms}")
file(COPY_FILE ${CLASSES_JAR} ${OUTPUT}.tmp)
execute_process(COMMAND ${JAR_TOOL} uf ${OUTPUT}.tmp -C ${STAGE} org RESULT_VARIABLE _failed)
if(_failed)
  message(FATAL_ERROR "jar failed")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
