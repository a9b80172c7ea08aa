#include "modules/files.hpp"

#include "core/engine.hpp"
#include "model/json.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace gl::library {

void writeDocumentFile(const std::string &path, std::string_view format, std::string_view key,
                       const nlohmann::json &value) {
    if (path.empty()) throw EngineFailure("no file was given");
    nlohmann::json doc{{"format", format}, {"version", kFileVersion}};
    doc[std::string(key)] = value;
    writeFileAtomically(std::filesystem::path(path), model::dumpJson(doc, 2));
}

nlohmann::json readDocumentFile(const std::string &path, std::string_view format, std::string_view key,
                                std::string_view what) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw EngineFailure("cannot read " + path + ": " + ec.message());
    if (size > kMaxFileBytes)
        throw EngineFailure(path + " is too large for " + std::string(what) + " (" + std::to_string(size) + " bytes)");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EngineFailure("cannot read " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto doc = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (doc.is_discarded()) {
        if (!buffer.str().empty() && buffer.str().find_first_not_of(" \t\r\n") != std::string::npos &&
            buffer.str()[buffer.str().find_first_not_of(" \t\r\n")] == '{')
            throw EngineFailure(path + " is truncated or damaged: it is not complete JSON");
        throw EngineFailure(path + " is not " + std::string(what));
    }
    if (!doc.is_object() || doc.value("format", std::string()) != format)
        throw EngineFailure(path + " is not " + std::string(what));
    const auto version = doc.value("version", 0);
    if (version > kFileVersion)
        throw EngineFailure(path + " was written by a newer version of GlimmerLoom (file version " +
                            std::to_string(version) + ")");
    if (version < 1 || !doc.contains(key)) throw EngineFailure(path + " is damaged: it holds no " + std::string(what));
    return doc.at(std::string(key));
}

} // namespace gl::library
