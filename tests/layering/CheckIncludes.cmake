# Fails on a quoted include that names a path with ".." or a file beside the
# including file: such an include is found without the include path and so gets
# past the layering. ROOTS are the add-on's folders (both rules); OUTER_ROOTS those of
# the tests, tools, benchmarks and fuzzers, which include helpers beside them by their
# names but reach nothing through "..".
cmake_minimum_required(VERSION 3.25)
set(bad "")
foreach(root ${ROOTS} ${OUTER_ROOTS})
  set(beside TRUE)
  if(root IN_LIST OUTER_ROOTS)
    set(beside FALSE)
  endif()
  file(GLOB_RECURSE files ${root}/*.cpp ${root}/*.hpp ${root}/*.h)
  foreach(file ${files})
    get_filename_component(folder ${file} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(included MATCHES "(^|/)\\.\\.(/|$)" OR (beside AND EXISTS ${folder}/${included}))
        list(APPEND bad "${file}: \"${included}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes relative to the including file:\n  ${text}")
endif()
