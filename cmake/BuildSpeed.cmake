# What keeps a cold build short: most of its links are test programs, and most of each test's
# compile time is spent in the same Qt, QCoro and standard headers.

# lld links in a fraction of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld GL_HAVE_LLD)
if(GL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Precompiled headers, one a group of targets compiled with equal flags. A library compiles its own;
# the targets that link it take a copy compiled with its usage requirements only (GCC takes a
# precompiled header only where every definition it was made with is there, equal). A source sees
# these headers as if it included them first. The `fuzz` preset (clang, other flags a target) turns
# them off.
set(GL_PCH_STD <algorithm> <cmath> <cstdint> <functional> <map> <memory> <optional> <string> <variant> <vector>)
set(GL_PCH_BRIDGE ${GL_PCH_STD} <QByteArray> <QObject> <QPointer> <QString> <QStringList> <QTimer>
  <qcoro/qcorotask.h>)
set(GL_PCH_UI ${GL_PCH_BRIDGE} <QApplication> <QColor> <QHBoxLayout> <QLabel> <QMouseEvent> <QPainter>
  <QPainterPath> <QScrollArea> <QVBoxLayout> <QWidget>)
# The engine's sources and tests gain nothing from them (measured): most include little of these.

# gl_precompile(<target> <headers...>): <target> compiles the headers for itself.
function(gl_precompile target)
  list(TRANSFORM ARGN PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM ARGN APPEND ">")
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# Sources in the global property GL_PCH_SKIP_SOURCES compile without precompiled headers in <target>.
function(gl_skip_precompiled target)
  get_property(skipped GLOBAL PROPERTY GL_PCH_SKIP_SOURCES)
  if(skipped)
    set_source_files_properties(${skipped} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# gl_precompile_group(<group> LINK <libraries...> [WITH <libraries...>] HEADERS <headers...> [OPTIONS <options...>]):
# the headers compiled once for every executable that links all of <libraries> and those after WITH (which the
# headers are compiled without: QtTest defines each test directory's path), with <options>, which those
# executables are compiled with too (gl_share_precompiled_headers).
function(gl_precompile_group group)
  cmake_parse_arguments(ARG "" "" "LINK;WITH;HEADERS;OPTIONS" ${ARGN})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${group}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled headers of ${group}.\n")
  add_library(${group} OBJECT "${source}")
  target_link_libraries(${group} PRIVATE ${ARG_LINK})
  set_target_properties(${group} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_compile_options(${group} PRIVATE ${ARG_OPTIONS})
  gl_warnings(${group})
  gl_precompile(${group} ${ARG_HEADERS})
  gl_skip_precompiled(${group})
  set_property(GLOBAL APPEND PROPERTY GL_PCH_GROUPS ${group})
  set_property(GLOBAL PROPERTY GL_PCH_GROUP_${group} ${ARG_LINK} ${ARG_WITH})
  set_property(GLOBAL PROPERTY GL_PCH_GROUP_OPTIONS_${group} ${ARG_OPTIONS})
endfunction()

# At the end of the configuration, every executable takes the first group whose libraries it all
# links (groups in the order they were made: the widest first), so a new test or benchmark needs
# nothing for it. QtTest's headers stay out: its macros carry each test directory's path.
function(gl_share_precompiled_headers)
  get_property(groups GLOBAL PROPERTY GL_PCH_GROUPS)
  if(NOT groups)
    return()
  endif()
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      if(NOT type STREQUAL "EXECUTABLE" OR own OR reused)
        continue()
      endif()
      get_target_property(libs ${target} LINK_LIBRARIES)
      foreach(group ${groups})
        get_property(needed GLOBAL PROPERTY GL_PCH_GROUP_${group})
        set(all TRUE)
        foreach(lib ${needed})
          if(NOT lib IN_LIST libs)
            set(all FALSE)
          endif()
        endforeach()
        if(all)
          target_precompile_headers(${target} REUSE_FROM ${group})
          get_property(options GLOBAL PROPERTY GL_PCH_GROUP_OPTIONS_${group})
          target_compile_options(${target} PRIVATE ${options})
          gl_skip_precompiled(${target})
          # A test's moc output is included by its source: its own moc unit is empty.
          get_target_property(bin ${target} BINARY_DIR)
          set_source_files_properties("${bin}/${target}_autogen/mocs_compilation.cpp" TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
