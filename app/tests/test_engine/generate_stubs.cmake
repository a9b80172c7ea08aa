cmake_minimum_required(VERSION 3.25)

# Writes the scripted engine's entry points from the ABI header, so the test library
# always exports exactly what the header declares:
#   stubs.cpp             one recording stub per entry point (set-up ones excepted),
#                         each left out when TE_OMIT_<name> is defined
#   abi_entry_points.inc  GL_ABI_ENTRY_POINT("name") for every declared entry point
# Usage: cmake -DHEADER=<abi header> -DOUT_DIR=<dir> -P generate_stubs.cmake

file(READ "${HEADER}" content)
# ';' separates CMake list items; the header has no '|', so it stands in for it.
string(REPLACE ";" "|" content "${content}")
string(REGEX MATCHALL "\nGL_ENGINE_API [^|]*\\|" declarations "${content}")

set(setup_names engine_content_hash engine_store_post_function engine_init_api_table
                engine_create_shutdown_callback engine_free_sync_reply)

set(stubs "// Generated from glimmerloom_engine.h by generate_stubs.cmake; do not edit.\n")
string(APPEND stubs "#include \"test_engine_internal.h\"\n\n")
set(names "// Generated from glimmerloom_engine.h by generate_stubs.cmake; do not edit.\n")

foreach(decl IN LISTS declarations)
  string(REGEX REPLACE "[ \t\r\n]+" " " decl "${decl}")
  string(STRIP "${decl}" decl)
  if(NOT decl MATCHES "^GL_ENGINE_API (.*[ *])(engine_[A-Za-z0-9_]+) ?\\((.*)\\) ?\\|$")
    message(FATAL_ERROR "cannot read the declaration: ${decl}")
  endif()
  set(ret "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(params "${CMAKE_MATCH_3}")
  string(STRIP "${ret}" ret)
  string(APPEND names "GL_ABI_ENTRY_POINT(\"${name}\")\n")
  if(name IN_LIST setup_names)
    continue()
  endif()

  # Parameter names and the recorded argument list.
  set(param_names "")
  set(args "")
  string(STRIP "${params}" params)
  if(NOT params STREQUAL "void")
    string(REPLACE "," ";" param_list "${params}")
    foreach(p IN LISTS param_list)
      string(STRIP "${p}" p)
      if(NOT p MATCHES "^(.*[ *])([A-Za-z0-9_]+)$")
        message(FATAL_ERROR "cannot read the parameter '${p}' of ${name}")
      endif()
      list(APPEND param_names "${CMAKE_MATCH_2}")
      if(args STREQUAL "")
        set(args "te::arg(${CMAKE_MATCH_2})")
      else()
        string(APPEND args ", te::arg(${CMAKE_MATCH_2})")
      endif()
    endforeach()
  endif()

  string(REGEX REPLACE " ?\\*$" "" pointee "${ret}")
  if(name MATCHES "^engine_cst_new_box_autoadd_")
    list(LENGTH param_names n)
    if(n EQUAL 0)
      set(body "return te::box<${pointee}>(\"${name}\")|")
    else()
      list(GET param_names 0 value)
      set(body "return te::boxValue<${pointee}>(\"${name}\", ${value})|")
    endif()
  elseif(name MATCHES "^engine_cst_new_list_")
    list(GET param_names 0 len)
    set(body "return te::list<${pointee}>(\"${name}\", ${len})|")
  elseif(ret MATCHES "gl_reply_object")
    set(body "return te::syncCall(\"${name}\", {${args}})|")
  else()
    set(body "te::call(\"${name}\", {${args}})|")
  endif()
  string(REPLACE "|" ";" body "${body}")
  string(APPEND stubs "#ifndef TE_OMIT_${name}\n${ret} ${name}(${params}) {\n    ${body}\n}\n#endif\n\n")
endforeach()

file(WRITE "${OUT_DIR}/stubs.cpp.tmp" "${stubs}")
file(WRITE "${OUT_DIR}/abi_entry_points.inc.tmp" "${names}")
# Rewrite only on change, so the variants are not rebuilt for nothing.
file(COPY_FILE "${OUT_DIR}/stubs.cpp.tmp" "${OUT_DIR}/stubs.cpp" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUT_DIR}/abi_entry_points.inc.tmp" "${OUT_DIR}/abi_entry_points.inc" ONLY_IF_DIFFERENT)
