// Where a runtime's own library lies: installed beside the engine library, which opens it
// with dlopen when the first effect of that runtime starts, so an engine that never runs
// one never loads it.
#pragma once

#include <functional>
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

// A module of the engine's own (audio, JavaScript): the first candidate that opens, has the entry
// point `entryName` and whose entry `start` (given the dlsym'd pointer) accepts with the module's
// table; null when the module is of another build. Else null, and `error` gives each candidate's
// reason, `what` naming the module ("<path> is not the audio module: it lacks <entryName>").
const void *openRuntimeModule(const std::vector<std::string> &candidates, std::string_view what, const char *entryName,
                              const std::function<const void *(void *entry)> &start, std::string &error);

} // namespace gl::render
