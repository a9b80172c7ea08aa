// Effect and effect-mix files: versioned JSON with a format marker, read with a
// size limit; nothing the engine cannot read is stored.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace gl::library {

inline constexpr int kFileVersion = 1;
inline constexpr size_t kMaxFileBytes = 8 * 1024 * 1024;
// The "format" of each kind of file.
inline constexpr std::string_view kEffectFormat = "gleffect";
inline constexpr std::string_view kMixFormat = "glmix";

// Writes {"format": format, "version": 1, key: value}.
void writeDocumentFile(const std::string &path, std::string_view format, std::string_view key,
                       const nlohmann::json &value);

// The value under `key`; EngineFailure naming the problem for a missing, over-long,
// truncated, foreign or newer file.
nlohmann::json readDocumentFile(const std::string &path, std::string_view format, std::string_view key,
                                std::string_view what);
// The same for a file's text already read; path only names the file in errors.
nlohmann::json readDocumentText(std::string_view text, const std::string &path, std::string_view format,
                                std::string_view key, std::string_view what);

} // namespace gl::library
