# Fails if the library LIB holds a fused multiply-add (x86-64 vfmadd/vfmsub/vfnmadd/vfnmsub, arm64
# fmadd/fmla and kin): its loops must round every product and sum on its own, as the plain loops
# do. The disassembly must show plain vector arithmetic, so an empty or unreadable one fails too.
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${LIB}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIB}")
endif()
if(NOT out MATCHES "[ \t](v?mul[ps]s|fmul)[ \t]")
  message(FATAL_ERROR "no vector multiply found in ${LIB}: is this the right library?")
endif()
string(REGEX MATCHALL "[ \t](vf(n)?m(add|sub|addsub|subadd)[0-9]+[a-z]*|fn?m(add|sub)|fml[as])[ \t][^\n]*" found "${out}")
if(found)
  list(LENGTH found count)
  list(GET found 0 first)
  message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIB}, the first: ${first}")
endif()
