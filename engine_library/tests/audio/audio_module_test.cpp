// Opening the audio module: a wrong file is refused with a reason that names it, and the
// search goes on to the module of this build.
#include "audio/capture_module.hpp"

#include <gmock/gmock.h>

namespace {

using gl::audio::loadCaptureModule;
using testing::HasSubstr;

struct WrongModule {
    const char *path;
    const char *reason; // after the path
};

TEST(AudioModule, AWrongFileIsRefusedWithItsReason) {
    const WrongModule cases[] = {
        {GL_MISSING_MODULE, "No such file or directory"},
        {GL_NOT_A_LIBRARY, "cannot load"},
        {GL_FAKE_NO_ENTRY, "is not the audio module: it lacks glimmerloom_audio_module"},
    };
    for (const auto &c : cases) {
        const auto loaded = loadCaptureModule({c.path});
        EXPECT_EQ(loaded.api, nullptr) << c.path;
        EXPECT_THAT(loaded.error, HasSubstr(c.path));
        EXPECT_THAT(loaded.error, HasSubstr(c.reason));
    }
}

TEST(AudioModule, TheSearchGoesOnToTheModuleOfThisBuild) {
    const auto loaded = loadCaptureModule({GL_MISSING_MODULE, GL_FAKE_NO_ENTRY, GL_REAL_MODULE});
    ASSERT_NE(loaded.api, nullptr) << loaded.error;
    EXPECT_EQ(loaded.error, "");
}

} // namespace
