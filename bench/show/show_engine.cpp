// The two processes bench_show starts besides itself:
// - the engine (`--engine`): the engine library as the application runs it, through its entry points
//   only: it pairs the simulated devices, plays one scene and tells on its standard output what the
//   measure needs from inside (ready, effect errors, beat marks), until its standard input closes;
// - the layers' own cost (`--own-cost`): the same effects run by their runtimes in this process,
//   frame after frame, with nothing of the engine's ticking around them.
#include "show_bench.hpp"

#include "fixtures/device_reply.hpp"
#include "model/encode.hpp"
#include "model/json.hpp"
#include "reply_capture.hpp"
#include "host/effect_host_channel.hpp"
#include "render/js_runtime.hpp"
#include "render/wgsl_runtime.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glshow {

namespace {

using gltest::Node;
namespace m = gl::model;

// Drives a real engine through its wire calls, or runs its effect runtimes directly, and reports
// both as text lines on standard output. In the engine run each request goes through callAndWait
// and mostly through ok, which ends the process on failure, so later steps can rely on earlier
// ones. Devices are paired and added before the scene that names them is run, and "ready" is told
// last. The own-cost run depends on an earlier engine run for its effects file. This mutex is the
// shared state that keeps told lines whole.
std::mutex g_out;

// One line to the measuring process, stamped on the steady clock (shared by every process).
void tell(const std::string &line) {
    // Held over both the print and the flush, so a line from the post observer cannot mix with one
    // from runEngine. Callers stamp the time before they get here, so two lines that wait on each
    // other may come out in another order than their stamps.
    std::lock_guard lock(g_out);
    std::printf("%s\n", line.c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush a line could sit
    // here long after its event.
    std::fflush(stdout);
}

// Unwraps a successful reply to its payload. Any other reply prints `what` with the whole node and
// exits with status 1, so callers need no error path of their own.
Node ok(const Node &n, const char *what) {
    if (!n.isMessage(GL_ACTION_SUCCESS)) {
        std::fprintf(stderr, "bench_show engine: %s failed: %s\n", what, n.toString().c_str());
        std::exit(1);
    }
    return n.payload();
}

// The built-in effects are read from the engine's library; their parameters are numbers and flags.
m::Effect effectOf(const Node &n) {
    // Fields are read by position, so this must follow the order in which the engine encodes an
    // effect: id, optional embeddedFrom, name, runtime, source, parameters.
    m::Effect e;
    e.id = n.items.at(0).text;
    if (n.items.at(1).kind == Node::Kind::Text) e.embeddedFrom = n.items.at(1).text;
    e.name = n.items.at(2).text;
    // Runtime 0 is WGSL; any other value is taken as JavaScript.
    e.runtime = n.items.at(3).integer == 0 ? m::EffectRuntime::wgsl : m::EffectRuntime::javascript;
    e.source = n.items.at(4).text;
    for (const auto &p : n.items.at(5).items) {
        const std::string name = p.items.at(1).text;
        // Item 0 of a parameter tells its kind, item 1 its name, and the values start at item 2.
        // Floats and integers carry three values, a boolean one.
        switch (p.items.at(0).integer) {
        case 2: e.parameters.push_back(m::EffectParameter_Float{name, p.items.at(2).number, p.items.at(3).number, p.items.at(4).number}); break;
        case 3:
            e.parameters.push_back(m::EffectParameter_Integer{name, p.items.at(2).integer, p.items.at(3).integer, p.items.at(4).integer});
            break;
        case 4: e.parameters.push_back(m::EffectParameter_Boolean{name, p.items.at(2).boolean}); break;
        // An unknown kind stops the run instead of being dropped, since an effect short of a
        // parameter would not be the one to measure.
        default: std::fprintf(stderr, "bench_show engine: %s has a parameter this benchmark cannot read\n", e.id.c_str()); std::exit(1);
        }
    }
    return e;
}

m::Effect builtIn(const char *id) {
    const Node n = ok(gltest::callAndWait([&](int64_t p) { engine_wire__effect__effect_read(p, m::test::text(id)); }), id);
    return effectOf(n);
}

// Pairing comes first because its reply holds the device record that is then added. The returned
// device supplies the id under which the scene refers to the strip.
m::FixtureDevice pairAndAdd(const std::string &ip) {
    m::FixtureResult r;
    r.type = m::FixtureType::wled;
    r.address = {"", ip, "", ip, 80};
    const Node res = ok(gltest::callAndWait([&](int64_t p) { engine_wire__fixture_discovery__fixture_result_pair(p, m::test::encode(r)); }), "pairing");
    const m::FixtureDevice dev = gltest::fixtureDeviceFrom(res.items.at(0));
    ok(gltest::callAndWait([&](int64_t p) { engine_wire__fixture_device__fixture_device_add(p, m::test::encode(dev)); }), "adding a device");
    return dev;
}

std::vector<std::string> split(const std::string &list) {
    std::vector<std::string> out;
    size_t from = 0;
    // "a,b" gives "a" with from = 2, then "b" and the break. "a," gives just "a", as from then
    // equals the size; an empty list gives nothing, while "a,,b" keeps an empty middle entry.
    while (from < list.size()) {
        const size_t comma = list.find(',', from);
        out.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

// A flat curve: the layer's opacity stays at `level`, whatever the bound band does.
m::LayerTransform constantOpacity(double level) {
    m::LayerTransform t;
    // Both ends of the curve hold the same value, so linear interpolation gives it everywhere
    // between: with 0.6, halfway is still 0.6.
    t.curve.field0 = {m::Key{0, level, m::Interpolation_Linear{}}, m::Key{1, level, m::Interpolation_Linear{}}};
    t.curveParameters = m::CurveParameters_Custom{};
    t.binding = m::Binding_EqLow{m::EqBindingOption::average1};
    t.target = m::Target::opacity;
    return t;
}

// Builds a JavaScript effect that paints all lights white while `condition` holds and black
// otherwise. The condition is pasted into the source as an expression over `frame`, and the id
// serves as the name too.
m::Effect flash(const char *id, const char *condition) {
    const std::string source = std::string("function render(frame) {\n  const v = (") + condition +
                               ") ? 255 : 0;\n  const out = [];\n  for (let i = 0; i < frame.count; i++) out.push([v, v, v]);\n  return out;\n}\n";
    return m::Effect{id, std::nullopt, id, m::EffectRuntime::javascript, source, {}};
}

void pickCapture() {
    const Node list = ok(gltest::callAndWait(engine_wire__audio__audio_device_list), "listing audio devices");
    for (const auto &d : list.items) {
        if (d.items.at(1).text != kMonitorName) continue;
        auto *a = engine_cst_new_box_autoadd_audio_config();
        a->id = m::test::text(d.items.at(0).text);
        a->name = m::test::text(d.items.at(1).text);
        const auto &channels = d.items.at(2).items;
        // The list gets its final length here, and the loop below must fill each slot before the
        // config is handed over.
        a->channels = engine_cst_new_list_channel(static_cast<int32_t>(channels.size()));
        for (size_t i = 0; i < channels.size(); ++i)
            a->channels->ptr[i] = {m::test::text(channels[i].items.at(0).text), static_cast<uint8_t>(channels[i].items.at(1).boolean)};
        ok(gltest::callAndWait([&](int64_t p) { engine_wire__audio__set_audio_device(p, a); }), "choosing the capture");
        return;
    }
    std::fprintf(stderr, "bench_show engine: no '%s' to capture from\n", kMonitorName);
    std::exit(1);
}

} // namespace

int runEngine(const EngineOptions &options) {
    gltest::installCapture();
    ok(gltest::callAndWait(engine_wire__initialize__initialize_engine), "initialising");
    const int64_t errors = gltest::openPort(), signal = gltest::openPort();
    // Set before either stream is created, so that no early post goes unseen. The ports are
    // captured by value, as the observer tells the two streams apart by port number.
    gltest::setPostObserver([errors, signal](int64_t port, const Node &reply) {
        if (port == errors && reply.isMessage(GL_ACTION_SUCCESS)) {
            const Node &e = reply.payload();
            tell("error " + std::to_string(nowNs()) + " " + std::to_string(e.items.at(0).integer) + " " + e.items.at(1).text);
        } else if (port == signal && reply.isMessage(GL_ACTION_SUCCESS)) {
            const Node &f = reply.payload();
            // A beat line is told only when the list in item 1 has at least one element; other
            // signal posts pass silently.
            if (f.items.at(1).typedCount > 0) tell("beat " + std::to_string(nowNs()));
        }
    });
    gltest::callAndWait([&](int64_t p) { engine_wire__effect__create_effect_error_stream(p, m::test::text(std::to_string(errors))); });
    // The signal stream is opened for a capture run only, so beat lines come from that mode alone.
    if (options.capture) {
        pickCapture();
        gltest::callAndWait([&](int64_t p) { engine_wire__signal_data__create_signal_stream(p, m::test::text(std::to_string(signal))); });
    }

    const m::Effect rainbow = builtIn("effect-rainbow-drift"), wave = builtIn("effect-gpu-wave"), sparkle = builtIn("effect-sparkle");
    if (!options.effectsFile.empty()) {
        std::ofstream out(options.effectsFile);
        // One JSON object a line: dump() without indentation escapes the line breaks in an
        // effect's source, so runOwnCost can read the file back line by line. The stream closes at
        // the end of this block, well before "ready" is told.
        for (const auto *e : {&rainbow, &wave, &sparkle}) out << nlohmann::json(*e).dump() << '\n';
    }
    m::EffectMix show{"bench-show", "Show", {}, std::nullopt, std::nullopt};
    show.layers.push_back(m::Layer{"Layer 1", rainbow, {}, m::Blend::normal});
    show.layers.push_back(m::Layer{"Layer 2", wave, {constantOpacity(0.6)}, m::Blend::add});
    show.layers.push_back(m::Layer{"Layer 3", sparkle, {}, m::Blend::add});

    m::Scene scene;
    scene.id = 4301;
    scene.name = "Show";
    scene.colorScheme = m::EffectColorScheme{"bench-scheme", "Bench", {{m::ColorRole::primary, {255, 94, 58}}, {m::ColorRole::secondary, {0, 240, 255}}, {m::ColorRole::strobe, {255, 255, 255}}}};
    // Adds the strip's state and its mix under the same device id, keeping the scene's two lists
    // in step. All calls must come before scene_run, which encodes the scene as it stands then.
    auto place = [&](const m::FixtureDevice &d, const m::EffectMix &mix) {
        scene.fixtures.push_back({d.id, m::FixtureState{std::nullopt, 1.0, true}});
        scene.effectMixes.push_back({d.id, mix});
    };
    for (const auto &ip : split(options.devices)) place(pairAndAdd(ip), show);
    if (!options.beatDevice.empty()) {
        m::EffectMix beat{"bench-beat", "Beat", {}, std::nullopt, std::nullopt};
        beat.layers.push_back(m::Layer{"Flash", flash("bench-beat-flash", "frame.beat"), {}, m::Blend::normal});
        place(pairAndAdd(options.beatDevice), beat);
    }
    if (!options.levelDevice.empty()) {
        m::EffectMix level{"bench-level", "Level", {}, std::nullopt, std::nullopt};
        // The comparison is strict: a low band of 0.61 lights the strip, exactly 0.6 leaves it
        // dark.
        level.layers.push_back(m::Layer{"Flash", flash("bench-level-flash", "frame.bands.low > 0.6"), {}, m::Blend::normal});
        place(pairAndAdd(options.levelDevice), level);
    }
    ok(gltest::callAndWait([&](int64_t p) { engine_wire__scene__scene_run(p, m::test::encode(scene)); }), "running the scene");
    tell("ready " + std::to_string(nowNs()));
    // Plays until the measuring process closes this process's input.
    char buffer[64];
    // The bytes read are ignored. End of input returns 0 and an error returns -1, and either one
    // ends the show.
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    gltest::setPostObserver(nullptr);
    return 0;
}

int runOwnCost(const std::string &effectsFile, int fixtures, double seconds) {
    // Comes before any runtime is started below, so that each one starts under these settings.
    gl::render::host::setRuntimeEnvironment(); // the runtimes as the host runs them
    std::vector<m::Effect> effects;
    {
        std::ifstream in(effectsFile);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) effects.push_back(nlohmann::json::parse(line).get<m::Effect>());
    }
    // Exactly three are needed, since the measuring time is split in three further down.
    if (effects.size() != 3) {
        std::fprintf(stderr, "bench_show own cost: %s holds no three effects\n", effectsFile.c_str());
        return 1;
    }
    const m::EffectColorScheme scheme{"bench-scheme", "Bench", {{m::ColorRole::primary, {255, 94, 58}}, {m::ColorRole::secondary, {0, 240, 255}}, {m::ColorRole::strobe, {255, 255, 255}}}};
    auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        // User and system time together, in seconds: 1.5 s of user and 0.25 s of system time give
        // 1.75.
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    };
    // Each effect alone, an instance for each fixture, frame after frame: its processor time (all of
    // this process's threads: a software GPU computes on a pool of its own) and wall time a frame.
    double cpuSum = 0, wallSum = 0;
    for (const auto &e : effects) {
        std::vector<std::unique_ptr<gl::render::EffectInstance>> layers;
        for (int f = 0; f < fixtures; ++f) {
            auto started = e.runtime == m::EffectRuntime::wgsl ? gl::render::wgsl::startEffect(e, scheme, {}) : gl::render::js::startEffect(e, scheme, {});
            if (!started.instance) {
                std::fprintf(stderr, "bench_show own cost: %s did not start\n", e.id.c_str());
                return 1;
            }
            // The vector takes over the instance, so all instances of one effect live until its
            // measure is done and are released before the next effect starts.
            layers.push_back(std::move(started.instance));
        }
        gl::render::FrameInput input;
        input.count = kLights;
        std::vector<gl::render::Rgb> out;
        auto run = [&](double forSeconds) {
            uint64_t frames = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(forSeconds);
            // The deadline is checked between rounds only, so each round gives every instance one
            // frame and a run may last slightly longer than asked. One count is one instance's
            // frame, not one round.
            while (std::chrono::steady_clock::now() < until) {
                // Effect time moves 1/42 s, about 23.8 ms, a round however fast the rounds go.
                // Nothing sleeps, so the frames follow each other without a pause.
                input.now += 1.0 / kDeviceFps;
                for (auto &l : layers) {
                    l->begin(input);
                    l->finish(out);
                    ++frames;
                }
            }
            return frames;
        };
        // A warm-up outside the measure, so that first-frame work does not weigh on the average.
        // Effect time runs on from here into the measured run.
        run(0.5);
        const double before = cpu();
        const auto start = std::chrono::steady_clock::now();
        // With seconds = 30 each effect is measured for about 10 s, on top of its warm-up.
        const uint64_t frames = run(seconds / 3);
        // Microseconds a frame: 2 s of processor time over 4000 frames gives 500. It can exceed
        // the wall figure when several threads work at once.
        const double spent = (cpu() - before) / double(frames) * 1e6;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames) * 1e6;
        std::printf("layer %s %.3f %.3f %llu\n", e.id.c_str(), spent, wall, static_cast<unsigned long long>(frames));
        cpuSum += spent;
        wallSum += wall;
    }
    // Each figure is for one instance's frame, so the sum is the cost of one fixture's frame with
    // all three layers: 100, 250 and 50 make 400.
    std::printf("own %.3f %.3f\n", cpuSum, wallSum);
    std::fflush(stdout);
    return 0;
}

} // namespace glshow
