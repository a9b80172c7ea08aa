// The engine started on a data directory of its own, its MIDI input on the session's
// JACK server. A test that runs this binary again as a second process hands its
// directory over in GL_TEST_DATA_DIR.
#include "jack_support.hpp"

#include <cstdlib>
#include <filesystem>

namespace miditest {

std::string jackServer() {
    const char *server = std::getenv(GL_TEST_JACK_VARIABLE);
    return server ? server : "";
}

std::string jackFailure() {
    const char *failure = std::getenv(GL_TEST_JACK_VARIABLE "_FAILED");
    return failure ? failure : "";
}

namespace {

class JackEnvironment : public testing::Environment {
public:
    void SetUp() override {
        gltest::installCapture();
        if (!jackServer().empty()) {
            // Only this process talks to the test server, and only through JACK.
            setenv("JACK_DEFAULT_SERVER", jackServer().c_str(), 1);
            // Without an ALSA sequencer the engine goes through its fallback: ALSA's
            // constructor throws and JACK is taken next.
            const bool alsa = std::filesystem::exists("/dev/snd/seq");
            setenv("GLIMMERLOOM_MIDI_API", alsa ? "jack" : "alsa,jack", 1);
        }
        if (const char *given = std::getenv("GL_TEST_DATA_DIR"); given && *given) {
            dir_ = given;
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "gl-midi-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            dir_ = pattern;
            owned_ = true;
        }
        setenv("GLIMMERLOOM_DATA_DIR", dir_.c_str(), 1);
        const Node started = gltest::callAndWait(engine_wire__initialize__initialize_engine);
        ASSERT_TRUE(started.isMessage(GL_ACTION_SUCCESS)) << started.toString();
    }
    void TearDown() override {
        gltest::drainWorker();
        // As the host does at exit: the MIDI threads and JACK clients end before the process.
        engine_create_shutdown_callback()(nullptr);
        closedOutputs().clear();
        std::error_code ec;
        if (owned_) std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
    bool owned_ = false;
};

[[maybe_unused]] testing::Environment *const g_environment = testing::AddGlobalTestEnvironment(new JackEnvironment);

} // namespace
} // namespace miditest
