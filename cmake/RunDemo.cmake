# cmake -DTOOL=... -DGAPS=... -P RunDemo.cmake
message("$ hushfind -t500 -s4000 '*.wav'")
execute_process(COMMAND ${TOOL} -t500 -s4000 *.wav RESULT_VARIABLE status)
message("(exit status ${status})")
message("$ od -An -tu4 -w8 take1.gap     # startMs endMs, one gap a line")
execute_process(COMMAND od -An -tu4 -w8 ${GAPS})
