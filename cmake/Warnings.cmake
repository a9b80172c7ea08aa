# Warnings for the project's own targets (not for third-party code).
function(gl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports std::variant moves as maybe-uninitialized where they are not.
    target_compile_options(${target} PRIVATE -Wshadow=local -Wno-maybe-uninitialized)
  endif()
endfunction()
