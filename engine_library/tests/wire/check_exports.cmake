# cmake -DNM=<nm> -DLIBRARY=<engine .so> -DHEADER=<abi header> -P check_exports.cmake
# The engine library must export exactly the entry points the ABI header declares.
file(STRINGS "${HEADER}" declarations REGEX "^GL_ENGINE_API ")
set(declared "")
foreach(line IN LISTS declarations)
  if(line MATCHES "(engine_[A-Za-z0-9_]+)\\(")
    list(APPEND declared "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES declared)
list(SORT declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc ERROR_VARIABLE nm_err)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${nm_err}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(exported "")
foreach(line IN LISTS nm_lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)

list(LENGTH declared n_declared)
list(LENGTH exported n_exported)
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
if(missing OR extra OR NOT n_declared EQUAL 132)
  message(FATAL_ERROR "declared ${n_declared} (expected 132), exported ${n_exported}\n"
                      "missing from the library: ${missing}\nexported but not declared: ${extra}")
endif()
message(STATUS "the engine library exports exactly the ${n_declared} declared entry points")
