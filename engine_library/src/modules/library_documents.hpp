// Stored model values: each document of the library store is
// {"value": <the value>, "created": µs, "modified": µs, ...extra}, read back as model
// values. Used on the serial worker only.
#pragma once

#include "core/engine.hpp"
#include "model/json.hpp"
#include "store/library_store.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gl::library {

inline constexpr std::string_view kColorSchemes = "color_scheme";
inline constexpr std::string_view kEffects = "effect";
inline constexpr std::string_view kEffectMixes = "effect_mix";
inline constexpr std::string_view kScenes = "scene";
inline constexpr std::string_view kFixtureDevices = "fixture_device";
inline constexpr std::string_view kMidiBindings = "midi_binding";
inline constexpr std::string_view kMidiPorts = "midi_port";

inline LibraryStore &store() { return Engine::instance().library(); }

inline int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

template <typename T>
struct Stored {
    T value;
    int64_t created = 0;
    int64_t modified = 0;
    nlohmann::json document; // the whole stored document, for extra fields
};

// A time stamp of a stored document; a missing or damaged one reads as `fallback`.
inline int64_t timeField(const nlohmann::json &doc, const char *key, int64_t fallback) {
    const auto it = doc.is_object() ? doc.find(key) : doc.end();
    if (it == doc.end() || !it->is_number_integer()) return fallback;
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return fallback;
    return it->get<int64_t>();
}

template <typename T>
Stored<T> fromDocument(const nlohmann::json &doc) {
    if (!doc.is_object() || !doc.contains("value")) throw model::FormatError("not a library document");
    Stored<T> out{model::fromJson<T>(doc.at("value")), timeField(doc, "created", 0), timeField(doc, "modified", 0), doc};
    return out;
}

// Every readable document of a kind, in stored order. One that no longer reads (edited by
// hand, written by a newer version) is left in place untouched and skipped.
template <typename T>
std::vector<Stored<T>> allStored(std::string_view kind) {
    std::vector<Stored<T>> out;
    for (const auto &[id, body] : store().list(kind)) {
        try {
            out.push_back(fromDocument<T>(body));
        } catch (const std::exception &e) {
            store().reportUnreadable(kind, id, e.what());
        }
    }
    return out;
}

template <typename T>
std::vector<T> all(std::string_view kind) {
    std::vector<T> out;
    for (auto &s : allStored<T>(kind)) out.push_back(std::move(s.value));
    return out;
}

template <typename T>
std::optional<Stored<T>> findStored(std::string_view kind, std::string_view id) {
    auto body = store().get(kind, id);
    if (!body) return std::nullopt;
    try {
        return fromDocument<T>(*body);
    } catch (const std::exception &e) {
        throw EngineFailure("the stored " + std::string(kind) + " '" + std::string(id) + "' cannot be read: " + e.what());
    }
}

template <typename T>
std::optional<T> find(std::string_view kind, std::string_view id) {
    auto s = findStored<T>(kind, id);
    if (!s) return std::nullopt;
    return std::move(s->value);
}

template <typename T>
T require(std::string_view kind, std::string_view id, std::string_view what) {
    auto value = find<T>(kind, id);
    if (!value) throw EngineFailure("there is no " + std::string(what) + " with the id '" + std::string(id) + "'");
    return std::move(*value);
}

// Insert or replace; a replaced document keeps its creation time and its place.
template <typename T>
void put(std::string_view kind, std::string_view id, const T &value, nlohmann::json extra = nlohmann::json::object()) {
    const int64_t now = nowMicros();
    int64_t created = now;
    try {
        if (auto old = store().get(kind, id)) created = timeField(*old, "created", now);
    } catch (const EngineFailure &) {
        // A damaged row is replaced as if new.
    }
    nlohmann::json doc = std::move(extra);
    doc["value"] = nlohmann::json(value);
    doc["created"] = created;
    doc["modified"] = now;
    store().put(kind, id, doc);
}

} // namespace gl::library
