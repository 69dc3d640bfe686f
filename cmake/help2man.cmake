# Writes one program's gzipped manual page from its --help and --version
# (cmake -P, from packaging.cmake). The front panel prints its panel search
# folders, which name the build tree: they are said as installed instead.
#   -DPROGRAM= -DNAME= -DDESCRIPTION= -DOUTPUT= -DBUILD_BINDIR= -DINSTALL_BINDIR= -DWORK_DIR= -DINCLUDE=
#   -DBUILD_PREFIX= (the bin folder's parent) -DINSTALL_PREFIX=
set(page "${OUTPUT}.tmp")
set(include_args)
if(INCLUDE)
  set(include_args --include "${INCLUDE}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          help2man --no-info --no-discard-stderr --section 1 --name "${DESCRIPTION}" ${include_args}
          --output "${page}" "${PROGRAM}"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
file(READ "${page}" text)
# Both as printed and as roff writes a hyphen.
# Most particular first: the work folder and the bin folder lie in the build tree.
foreach(pair "${BUILD_BINDIR}|${INSTALL_BINDIR}" "${WORK_DIR}|(the current folder)" "${BUILD_PREFIX}|${INSTALL_PREFIX}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "-" "\\-" escaped_from "${from}")
  string(REPLACE "-" "\\-" escaped_to "${to}")
  string(REPLACE "${escaped_from}" "${escaped_to}" text "${text}")
  string(REPLACE "${from}" "${to}" text "${text}")
endforeach()
file(WRITE "${page}" "${text}")
# -n: no name or time in the header, so the same page gives the same bytes.
execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
file(RENAME "${page}.gz" "${OUTPUT}")
