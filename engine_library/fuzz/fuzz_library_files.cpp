// Library files and rows as a user may be sent them or a hand edit may leave them: each
// input is read as an effect file, an effect-mix file and a stored document of every kind.
// Failing with a clear error is expected; any other exception, a crash or a value that does
// not read back the same once stored is a finding.
#include "model/json.hpp"
#include "modules/files.hpp"
#include "modules/library_documents.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

namespace lib = gl::library;
namespace model = gl::model;

[[noreturn]] void finding(const char *what, const char *detail = "") {
    std::fprintf(stderr, "fuzz_library_files: %s %s\n", what, detail);
    std::abort();
}

template <typename Fn>
void expectClearFailures(Fn &&fn) {
    try {
        fn();
    } catch (const gl::EngineFailure &) {
    } catch (const model::FormatError &) {
    } catch (const std::exception &e) {
        finding("an unexpected exception:", e.what());
    } catch (...) {
        finding("a non-exception was thrown");
    }
}

// What the library stores of a value reads back as the same value.
template <typename T>
void storesBack(const T &value) {
    const nlohmann::json stored(value);
    const T again = model::fromJson<T>(model::parseJson(model::dumpJson(stored)));
    if (nlohmann::json(again) != stored) finding("a value read back differs from the one stored:", stored.dump().c_str());
}

template <typename T>
void asDocument(const nlohmann::json &doc) {
    expectClearFailures([&] { storesBack(lib::fromDocument<T>(doc).value); });
    expectClearFailures([&] { storesBack(model::fromJson<T>(doc)); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    expectClearFailures([&] {
        storesBack(model::fromJson<model::Effect>(
            lib::readDocumentText(text, "fuzz.gleffect", lib::kEffectFormat, "effect", "an effect file")));
    });
    expectClearFailures([&] {
        storesBack(model::fromJson<model::EffectMix>(
            lib::readDocumentText(text, "fuzz.glmix", lib::kMixFormat, "effectMix", "an effect mix file")));
    });
    nlohmann::json doc;
    if (model::parseJsonLimited(text, doc) != model::JsonParse::ok) return 0;
    asDocument<model::Effect>(doc);
    asDocument<model::EffectMix>(doc);
    asDocument<model::EffectColorScheme>(doc);
    asDocument<model::Scene>(doc);
    return 0;
}
