# The x86-64-v3 build of the scan defines no code outside its own
# namespace: any function it shared with the rest of the library (an
# inline helper left out of line) could be the copy the linker keeps, and
# run on a processor without those instructions.
#   cmake -DNM=nm -DOBJECTS=a.o;b.o -P wide_scan_symbols.cmake
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -C --defined-only ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(shared "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]* [TWwi] (.*)$")
      set(name "${CMAKE_MATCH_1}")
      if(NOT name MATCHES "^lexmill::detail::wide::")
        string(APPEND shared "\n  ${name}")
      endif()
    endif()
  endforeach()
  if(shared)
    message(FATAL_ERROR "${object} defines code another object may share:${shared}")
  endif()
endforeach()
list(LENGTH OBJECTS count)
message(STATUS "${count} object(s) checked")
