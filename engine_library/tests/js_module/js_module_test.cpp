// Opening the JavaScript module: each kind of wrong file is refused with a reason that names
// it, the search goes on to the next path, and an engine whose module is missing (this
// process's is pointed at a file that does not exist) fails JavaScript effects with that
// reason and goes on serving.
#include "render/js_loader.hpp"
#include "runtime_support.hpp"

#include <gmock/gmock.h>

namespace {

using namespace gltest::runtime;
using gl::render::js::loadModule;
using testing::HasSubstr;

struct WrongModule {
    const char *what;
    const char *path;
    const char *reason; // after the path
};

class JsModuleRefuses : public testing::TestWithParam<WrongModule> {};

TEST_P(JsModuleRefuses, AWrongFileWithItsReason) {
    const auto loaded = loadModule({GetParam().path});
    EXPECT_EQ(loaded.api, nullptr);
    EXPECT_THAT(loaded.error, HasSubstr(GetParam().path));
    EXPECT_THAT(loaded.error, HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Files, JsModuleRefuses,
    testing::Values(WrongModule{"missing", GL_MISSING_MODULE, "No such file or directory"},
                    WrongModule{"not a library", GL_NOT_A_LIBRARY, "cannot load"},
                    WrongModule{"no entry", GL_FAKE_NO_ENTRY, "is not the JavaScript module: it lacks glimmerloom_js_runtime"},
                    WrongModule{"another build", GL_FAKE_OTHER_BUILD, "is the JavaScript module of another build"}),
    [](const auto &param) {
        std::string name = param.param.what;
        for (char &c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(JsModule, TheSearchGoesOnToTheModuleOfThisBuild) {
    const auto loaded = loadModule({GL_MISSING_MODULE, GL_FAKE_OTHER_BUILD, GL_REAL_MODULE});
    ASSERT_NE(loaded.api, nullptr) << loaded.error;
    EXPECT_EQ(loaded.error, "");
}

TEST(JsModuleMissing, JavaScriptEffectsFailWithTheReasonTheEngineServesOn) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto started = gl::render::startEffect(js("function render(f) { return [[1, 2, 3]]; }"), scheme());
        ASSERT_TRUE(started.error.has_value());
        const auto &e = std::get<EffectError_InternalError>(*started.error);
        EXPECT_EQ(e.effectId, "fx");
        EXPECT_THAT(e.message, HasSubstr("cannot start the JavaScript runtime: cannot load " GL_MISSING_MODULE));
        EXPECT_THAT(e.message, HasSubstr("No such file or directory"));
    }
    // Through the entry points: the run fails with the reason, the preview stays usable.
    gltest::preview::Handle preview(2);
    const gltest::Node run = preview.runEffect("function render(f) {}", "script");
    ASSERT_TRUE(run.isMessage(GL_ACTION_ERROR)) << run.toString();
    const auto failure = gltest::preview::effectErrorOf(run.payload());
    EXPECT_EQ(failure.tag, 2); // internal error
    EXPECT_EQ(failure.effectId, "script");
    EXPECT_THAT(failure.message, HasSubstr("cannot start the JavaScript runtime"));
    EXPECT_TRUE(preview.setScheme({1, 2, 3}).isMessage(GL_ACTION_SUCCESS));
    EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
}

} // namespace
