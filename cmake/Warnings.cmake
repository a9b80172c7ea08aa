# Warnings for the project's own targets (not for third-party code).
function(gl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports std::variant moves as maybe-uninitialized where they are not.
    target_compile_options(${target} PRIVATE -Wshadow=local -Wno-maybe-uninitialized)
    # In a unity build a source is included by another, and GCC then warns of every coroutine
    # frame that holds a type of the source's anonymous namespace.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
