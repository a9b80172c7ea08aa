/*
 * Wraps one JSON value in a small envelope and unwraps it again. Reading runs from the cheapest
 * check to the most specific: file size, then JSON syntax and depth, then format, version and key.
 * readDocumentFile does the disk part and passes the text to readDocumentText, which does the
 * rest. The value's own fields are not examined, so callers must still convert and check it.
 */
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
    // Set last, so a key named "format" or "version" would overwrite the envelope's own field.
    doc[std::string(key)] = value;
    writeFileAtomically(std::filesystem::path(path), model::dumpJson(doc, 2));
}

nlohmann::json readDocumentText(std::string_view text, const std::string &path, std::string_view format,
                                std::string_view key, std::string_view what) {
    nlohmann::json doc;
    switch (model::parseJsonLimited(text, doc)) {
    case model::JsonParse::ok: break;
    case model::JsonParse::tooDeep:
        throw EngineFailure(path + " is damaged: it is nested deeper than " + std::to_string(model::kMaxJsonDepth) +
                            " levels");
    case model::JsonParse::invalid: {
        // Tells a damaged file from a foreign one by its first visible character: text cut off
        // after {"format" is called truncated, while plain prose or an empty file is "not" the
        // expected kind.
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos && text[first] == '{')
            throw EngineFailure(path + " is truncated or damaged: it is not complete JSON");
        throw EngineFailure(path + " is not " + std::string(what));
    }
    }
    // Valid JSON may still be an array or a number, hence the object test before the lookup. The
    // format is checked before the version, so another program's file is not mistaken for a newer
    // one.
    const auto formatField = doc.is_object() ? doc.find("format") : doc.end();
    if (formatField == doc.end() || !formatField->is_string() || formatField->get_ref<const std::string &>() != format)
        throw EngineFailure(path + " is not " + std::string(what));
    const auto versionField = doc.find("version");
    if (versionField == doc.end() || !versionField->is_number_integer())
        throw EngineFailure(path + " is damaged: its \"version\" is not a whole number");
    // Unsigned: nlohmann stores any non-negative integer so, up to 2^64 - 1.
    if (versionField->is_number_unsigned() && versionField->get<uint64_t>() > kFileVersion)
        throw EngineFailure(path + " was written by a newer version of GlimmerLoom (file version " +
                            versionField->dump() + ")");
    // Large unsigned versions are already refused above, so this conversion cannot wrap. With
    // kFileVersion at 1, versions 0 and -3 fail here and only 1 passes.
    if (versionField->get<int64_t>() < 1 || !doc.contains(key))
        throw EngineFailure(path + " is damaged: it holds no " + std::string(what));
    // Moved out, not copied: the document goes away here.
    return std::move(doc.at(std::string(key)));
}

nlohmann::json readDocumentFile(const std::string &path, std::string_view format, std::string_view key,
                                std::string_view what) {
    std::error_code ec;
    // The error_code form reports a missing file through ec instead of throwing a filesystem
    // exception. The size is tested before the content is loaded: exactly 8388608 bytes still
    // pass, one more does not.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw EngineFailure("cannot read " + path + ": " + ec.message());
    if (size > kMaxFileBytes)
        throw EngineFailure(path + " is too large for " + std::string(what) + " (" + std::to_string(size) + " bytes)");
    // Binary mode keeps the bytes as they are, without newline translation on Windows.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EngineFailure("cannot read " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return readDocumentText(buffer.str(), path, format, key, what);
}

} // namespace gl::library
