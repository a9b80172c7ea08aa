// Where a runtime's own library lies: installed beside the engine library, which opens it
// with dlopen when the first effect of that runtime starts, so an engine that never runs
// one never loads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gl::render {

// The folder of the file (library or executable) that holds the engine's code.
std::string engineDirectory();

// The paths to try, best first: the one the environment variable names when it is set,
// else beside the engine, then the build tree's library folder.
std::vector<std::string> libraryCandidates(const char *overrideVariable, std::string_view fileName);

// dlopen of one candidate; null with `error` saying why ("cannot load <path>: <reason>").
void *openRuntimeLibrary(const std::string &path, std::string &error);

} // namespace gl::render
