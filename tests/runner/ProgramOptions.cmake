# Runs a program with its options and checks its exit code, its standard output and
# its standard error, each on its own.
#   cmake -DPROGRAM=FILE -DARGS=a|b|c -DCODE=N -DOUT=REGEX -DERR=REGEX -P ProgramOptions.cmake
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(told "standard output:\n${out}\nstandard error:\n${err}")
if(NOT code STREQUAL CODE)
  message(FATAL_ERROR "${PROGRAM} ${args} exited with ${code}, not ${CODE}:\n${told}")
endif()
if(NOT "${out}" MATCHES "${OUT}")
  message(FATAL_ERROR "the standard output of ${PROGRAM} ${args} is not \"${OUT}\":\n${told}")
endif()
if(NOT "${err}" MATCHES "${ERR}")
  message(FATAL_ERROR "the standard error of ${PROGRAM} ${args} is not \"${ERR}\":\n${told}")
endif()
