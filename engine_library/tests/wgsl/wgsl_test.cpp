// The WGSL effect runtime on Dawn: what a shader sees and returns, its compile errors at
// their lines, and how endless, failing or hostile shaders end.
#include "runtime_support.hpp"

#include "render/wgsl_runtime.hpp"

#include <gmock/gmock.h>

namespace {

using namespace gltest::runtime;
using gl::render::startEffect;
using testing::HasSubstr;

Effect wgsl(std::string source, std::vector<EffectParameter> parameters = {}, std::string id = "fx") {
    return Effect{std::move(id), std::nullopt, "Test", EffectRuntime::wgsl, std::move(source), std::move(parameters)};
}

TEST(WgslRuntime, DawnStartsOnARealBackend) {
    EXPECT_EQ(gl::render::wgsl::gpuFailure(), "");
    EXPECT_NE(gl::render::wgsl::gpuDescription(), "");
}

TEST(WgslRuntime, OneEffectRenders) {
    auto r = startEffect(wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index) * 10.0, 255.0, 3.0); }"), scheme());
    ASSERT_FALSE(r.error.has_value()) << std::get<EffectError_CompileError>(*r.error).message;
    EXPECT_EQ(frameOf(*r.instance, 3), (std::vector<RgbColor>{{0, 255, 3}, {10, 255, 3}, {20, 255, 3}}));
}

TEST(WgslRuntime, CompileErrorsNameTheirLine) {
    auto r = startEffect(wgsl("fn render(index: u32) -> vec3f {\n  let a = 1.0;\n  return undefined_thing;\n}\n"), scheme());
    ASSERT_TRUE(r.error.has_value());
    const auto &e = std::get<EffectError_CompileError>(*r.error);
    EXPECT_EQ(e.lineNumbers, std::vector<int32_t>{3});
    EXPECT_THAT(e.message, HasSubstr("line 3, column 10"));
    EXPECT_THAT(e.message, HasSubstr("undefined_thing"));
}

} // namespace
