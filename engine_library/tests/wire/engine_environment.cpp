// The process the tests run in: the capture is the engine's post function, the
// engine keeps its data in a temporary directory of its own and has been started.
#include "reply_capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class EngineEnvironment : public testing::Environment {
public:
    void SetUp() override {
        gltest::installCapture();
        std::string pattern = (std::filesystem::temp_directory_path() / "gl-engine-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        setenv("GLIMMERLOOM_DATA_DIR", dir_.c_str(), 1);
        const gltest::Node started = gltest::callAndWait(engine_wire__initialize__initialize_engine);
        ASSERT_TRUE(started.isMessage(GL_ACTION_SUCCESS)) << started.toString();
    }
    void TearDown() override {
        // Stops what still runs (playing scenes, their effect threads and heaps) before the
        // process ends, as the application does at exit.
        (void)gltest::callAndWait(engine_wire__initialize__shutdown_engine);
        gltest::drainWorker();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

[[maybe_unused]] testing::Environment *const g_environment = testing::AddGlobalTestEnvironment(new EngineEnvironment);

} // namespace
