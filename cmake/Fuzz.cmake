# libFuzzer targets (the `fuzz` preset, clang). One source a target, `fuzz/fuzz_<name>.cpp` beside the code
# it feeds, with its seed corpus of real examples in `fuzz/corpus/<name>/` and the inputs of crashes found
# (kept to be replayed) in `fuzz/regressions/<name>/`. scripts/fuzz.sh runs every target listed in
# build/fuzz/fuzz_targets.tsv; the target `gl_fuzz` builds them all.
set(GL_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)

if(GL_BUILD_FUZZ AND NOT TARGET gl_fuzz)
  add_custom_target(gl_fuzz)
endif()

# Instruments a library the targets link: coverage for the fuzzer, sanitizers for its findings.
# (clang 14 cannot emit the function-type check for split coroutine functions.)
function(gl_fuzz_instrument target)
  target_compile_options(${target} PRIVATE ${GL_FUZZ_FLAGS})
  target_link_options(${target} INTERFACE -fsanitize=address,undefined)
endfunction()

# Every fuzz_<name>.cpp of the calling directory's fuzz/ folder becomes target fuzz_<name>, linked to LINK.
function(gl_fuzz_targets)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/fuzz")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/fuzz_*.cpp")
  foreach(source ${sources})
    get_filename_component(target ${source} NAME_WE)
    string(REGEX REPLACE "^fuzz_" "" name ${target})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LINK})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=function
      -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
    gl_warnings(${target})
    add_dependencies(gl_fuzz ${target})
    set_property(GLOBAL APPEND PROPERTY GL_FUZZ_TARGET_LINES
      "${name}\t$<TARGET_FILE:${target}>\t${dir}/corpus/${name}\t${dir}/regressions/${name}")
  endforeach()
endfunction()

# The runner's list: name, binary, seed corpus, regressions (one target a line, tab-separated).
function(gl_fuzz_write_list)
  get_property(lines GLOBAL PROPERTY GL_FUZZ_TARGET_LINES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz_targets.tsv" CONTENT "${content}\n")
endfunction()
