// The engine started on a data directory of its own. A test that runs this binary
// again as a second process hands its directory over in GL_TEST_DATA_DIR.
#include "reply_capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class LibraryEnvironment : public testing::Environment {
public:
    void SetUp() override {
        gltest::installCapture();
        if (const char *given = std::getenv("GL_TEST_DATA_DIR"); given && *given) {
            dir_ = given;
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "gl-library-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            dir_ = pattern;
            owned_ = true;
        }
        setenv("GLIMMERLOOM_DATA_DIR", dir_.c_str(), 1);
        const gltest::Node started = gltest::callAndWait(engine_wire__initialize__initialize_engine);
        ASSERT_TRUE(started.isMessage(GL_ACTION_SUCCESS)) << started.toString();
    }
    void TearDown() override {
        gltest::drainWorker();
        std::error_code ec;
        if (owned_) std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
    bool owned_ = false;
};

[[maybe_unused]] testing::Environment *const g_environment = testing::AddGlobalTestEnvironment(new LibraryEnvironment);

} // namespace
