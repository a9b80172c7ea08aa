// Starting and stopping the engine, its status, the app-event stream, the stored
// window size and the release notes of the running version.
#include "core/engine.hpp"
#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "fixtures/runtime.hpp"
#include "model/json.hpp"
#include "modules/effect_defaults.hpp"
#include "modules/midi_bindings.hpp"
#include "playback/playback.hpp"
#include "wire/arguments.hpp"
#include "wire/post.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using gl::Engine;
using gl::EngineFailure;
using gl::wire::Reply;

namespace {

constexpr double kDefaultWidth = 1280;
constexpr double kDefaultHeight = 800;

const char *const kReleaseNotes = R"(## What's new in GlimmerLoom )" GL_VERSION R"(

- Scenes: build a scene from your fixtures, give every fixture an effect mix and switch scenes live or from a MIDI controller.
- Effects in JavaScript with typed parameters and a live preview.
- Effect mixes with layers, blend modes and filters that follow the music.
- Colour schemes with seven roles, shared by every effect of a scene.
)";

std::filesystem::path uiConfigPath() { return gl::dataDirectory() / "ui_config.json"; }
std::filesystem::path releasesPath() { return gl::dataDirectory() / "releases.json"; }

std::optional<nlohmann::json> readJsonFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    nlohmann::json json;
    if (gl::model::parseJsonLimited(buffer.str(), json) != gl::model::JsonParse::ok) {
        gl::logWarning({"ignoring unreadable ", path.string()});
        return std::nullopt;
    }
    return json;
}

Reply readUiConfig() {
    double width = kDefaultWidth, height = kDefaultHeight;
    if (auto json = readJsonFile(uiConfigPath()); json && json->is_object()) {
        auto w = json->value("windowWidth", nlohmann::json());
        auto h = json->value("windowHeight", nlohmann::json());
        if (w.is_number() && h.is_number() && std::isfinite(w.get<double>()) && std::isfinite(h.get<double>()) &&
            w.get<double>() > 0 && h.get<double>() > 0) {
            width = w.get<double>();
            height = h.get<double>();
        }
    }
    return Reply::success(Reply::list({Reply::number(width), Reply::number(height)}));
}

std::string acknowledgedRelease() {
    if (auto json = readJsonFile(releasesPath()); json && json->is_object()) {
        auto v = json->value("acknowledged", nlohmann::json());
        if (v.is_string()) return v.get<std::string>();
    }
    return {};
}


void startEngine(int64_t port) {
    gl::runAsync(
        port,
        [] {
            auto &engine = Engine::instance();
            if (engine.status() == Engine::Status::Running) return Reply::unit();
            try {
                const auto dir = gl::dataDirectory();
                // First of all: while another GlimmerLoom holds the directory nothing is touched.
                engine.lockDataDirectory(dir);
                engine.openLibrary();
                gl::library::seedFirstRunLibrary();
                gl::library::startMidi();
                gl::playback::start();
                gl::fixtures::startDevices();
            } catch (const std::exception &e) {
                // Reported by the status as well, so the status overlay can say why; what did
                // start stops again.
                engine.stopServices();
                engine.closeLibrary();
                engine.unlockDataDirectories();
                engine.setStatus(Engine::Status::Error, e.what());
                throw EngineFailure(e.what());
            }
            engine.setStatus(Engine::Status::Running);
            return Reply::unit();
        },
        gl::WhenStopped::serve);
}

// Stops what runs (render loop, previews and their effects, audio, discovery), ends every
// stream and closes the library. When its reply is posted no frame or item follows, and
// every later call but the lifecycle's own is refused until the engine starts again.
Reply stopEngine() {
    auto &engine = Engine::instance();
    engine.stopServices();
    engine.closeLibrary();
    engine.unlockDataDirectories();
    engine.setStatus(Engine::Status::Stopped);
    engine.closeAppEventStreams();
    return Reply::unit();
}

} // namespace

extern "C" {

void engine_wire__initialize__initialize_engine(int64_t port) {
    // GLIMMERLOOM_ENGINE_START_DELAY_MS makes the start slow (to see and test the start-up
    // screen); the delay runs off the worker so calls answered before the start still are.
    if (const char *delay = std::getenv("GLIMMERLOOM_ENGINE_START_DELAY_MS"); delay && std::atoi(delay) > 0) {
        const int ms = std::atoi(delay);
        std::thread([port, ms] {
            gl::runThread("gl-start-delay", [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                startEngine(port);
            });
        }).detach();
        return;
    }
    startEngine(port);
}

void engine_wire__initialize__shutdown_engine(int64_t port) { gl::runAsync(port, stopEngine, gl::WhenStopped::serve); }

void engine_wire__engine_status__get_engine_status(int64_t port) {
    gl::runAsync(port, [] { return Reply::success(Engine::instance().statusReply()); }, gl::WhenStopped::serve);
}

void engine_wire__app_events__create_app_event_stream(int64_t port, gl_text *sink) {
    try {
        gl::wire::Owned<gl_text, gl::wire::freeText> owned(sink);
        const std::string text = gl::wire::readText(sink);
        // Registered on the worker so no event of an earlier call can overtake it.
        gl::runAsync(port, [text]() -> Reply {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw EngineFailure("unreadable stream sink port: '" + text + "'");
            Engine::instance().addAppEventSink(*sinkPort);
            return Reply::unit();
        }, gl::WhenStopped::serve);
    } catch (const std::exception &e) {
        gl::postPanic(port, e.what());
    }
}

void engine_wire__ui__ui_config_read(int64_t port) {
    // Answered also before the engine has started, and without waiting for its start.
    gl::runAsyncOn(Engine::instance().windowConfigWorker(), port, readUiConfig);
}

void engine_wire__ui__ui_config_write(int64_t port, gl_ui_config *config) {
    try {
        gl::wire::Owned<gl_ui_config, gl::wire::freeUiConfig> owned(config);
        const double width = config ? config->window_width : 0;
        const double height = config ? config->window_height : 0;
        gl::runAsyncOn(Engine::instance().windowConfigWorker(), port, [width, height] {
            if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
                throw EngineFailure("invalid window size");
            nlohmann::json json{{"windowWidth", width}, {"windowHeight", height}};
            Engine::instance().lockDataDirectory(gl::dataDirectory());
            gl::writeFileAtomically(uiConfigPath(), json.dump());
            return Reply::unit();
        });
    } catch (const std::exception &e) {
        gl::postPanic(port, e.what());
    }
}

// The release notes need nothing of the running engine: served before its start too.
void engine_wire__app_releases__is_new_release(int64_t port) {
    gl::runAsync(
        port, [] { return Reply::success(Reply::boolean(acknowledgedRelease() != GL_VERSION)); }, gl::WhenStopped::serve);
}

void engine_wire__app_releases__get_latest_release_version(int64_t port) {
    gl::runAsync(port, [] { return Reply::success(Reply::text(GL_VERSION)); }, gl::WhenStopped::serve);
}

void engine_wire__app_releases__get_new_release_notes(int64_t port) {
    gl::runAsync(port, [] { return Reply::success(Reply::text(kReleaseNotes)); }, gl::WhenStopped::serve);
}

void engine_wire__app_releases__acknowledge_release(int64_t port) {
    gl::runAsync(
        port,
        [] {
            Engine::instance().lockDataDirectory(gl::dataDirectory());
            gl::writeFileAtomically(releasesPath(), nlohmann::json{{"acknowledged", GL_VERSION}}.dump());
            return Reply::unit();
        },
        gl::WhenStopped::serve);
}

} // extern "C"
