# Fails unless each driver library given in LIBS (separated by '|') defines exactly one
# dynamic symbol of its own, VantrelDriver_Create: both flavours must load side by side
# into one server process without their globals meeting.
string(REPLACE "|" ";" libs "${LIBS}")
foreach(lib IN LISTS libs)
  execute_process(COMMAND "${NM}" -D --defined-only "${lib}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${lib}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    # Symbols the toolchain adds to every shared object are not the driver's own.
    if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND names "${name}")
    endif()
  endforeach()
  if(NOT names STREQUAL "VantrelDriver_Create")
    message(FATAL_ERROR "${lib} exports: ${names}")
  endif()
endforeach()
