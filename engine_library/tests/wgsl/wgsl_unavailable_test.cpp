// Where Dawn cannot start (here: the library the engine is pointed at is no library),
// every WGSL effect fails to compile with the reason, and JavaScript effects still run.
#include "runtime_support.hpp"

#include <gmock/gmock.h>

namespace {

using namespace gltest::runtime;
using testing::HasSubstr;

TEST(WgslUnavailable, WgslEffectsFailWithTheReasonJavaScriptRuns) {
    const Effect shader{"fx", std::nullopt, "Test", EffectRuntime::wgsl,
                        "fn render(index: u32) -> vec3f { return vec3f(1.0); }", {}};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto r = gl::render::startEffect(shader, scheme());
        ASSERT_TRUE(r.error.has_value());
        const auto &e = std::get<EffectError_CompileError>(*r.error);
        EXPECT_THAT(e.message, HasSubstr("WGSL effects cannot run: the WebGPU library"));
        EXPECT_THAT(e.message, HasSubstr("libwebgpu_wrapper.so"));
        EXPECT_EQ(e.lineNumbers, std::vector<int32_t>{1});
    }
    auto script = gl::render::startEffect(js("function render(f) { return [[1, 2, 3]]; }"), scheme());
    ASSERT_FALSE(script.error.has_value());
    EXPECT_EQ(frameOf(*script.instance, 1), (std::vector<RgbColor>{{1, 2, 3}}));
}

} // namespace
