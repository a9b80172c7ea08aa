// An engine that runs no JavaScript has no V8 in its process: libnode is mapped only once the
// first JavaScript effect starts. A process of its own, so nothing before it ran an effect.
#include "../runtime/preview_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace gltest::preview;

bool mapped(const std::string &name) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(name) != std::string::npos;
}

TEST(JavaScriptModule, OpensWithTheFirstJavaScriptEffect) {
    // The engine started (the test environment) and serves a call that runs no JavaScript.
    Handle preview(2);
    ASSERT_TRUE(preview.setScheme({10, 20, 30}).isMessage(GL_ACTION_SUCCESS));
    EXPECT_FALSE(mapped("/libnode.so")) << "libnode is loaded before any JavaScript effect ran";
    EXPECT_FALSE(mapped("/libglimmerloom_js.so"));

    ASSERT_TRUE(preview.runEffect("function render(f) { return [[1, 2, 3]]; }").isMessage(GL_ACTION_SUCCESS));
    EXPECT_TRUE(mapped("/libnode.so"));
    EXPECT_TRUE(mapped("/libglimmerloom_js.so"));
    const int64_t frames = preview.stream();
    EXPECT_EQ(colorsOf(frameAfter(frames, 0)).at(0), (std::array<int64_t, 3>{1, 2, 3}));
    EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
}

} // namespace
