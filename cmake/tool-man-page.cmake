# Writes the man page that the built tool prints with its hidden --man:
#   cmake -DTOOL=PATH -DOUTPUT=FILE -P tool-man-page.cmake
# A tool that refuses --man as an unknown option has no page to give: then
# there is none (the install skips it, and the package test says so). Any
# other failure, or an empty page from a tool that accepts --man, fails the
# build.
execute_process(COMMAND ${TOOL} --man OUTPUT_VARIABLE _page ERROR_VARIABLE _error RESULT_VARIABLE _status)
string(STRIP "${_error}" _error)
if(_status EQUAL 2 AND _error MATCHES "--man")
  message(STATUS "pellwick refuses --man (${_error}): no man page")
  file(REMOVE ${OUTPUT})
  return()
endif()
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --man failed (${_status}): ${_error}")
endif()
if(NOT _page MATCHES "^\\.")
  message(FATAL_ERROR "${TOOL} --man printed no man page")
endif()
file(WRITE ${OUTPUT}.tmp "${_page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
