// A playing scene edited live: 16 fixtures with 3-layer mixes, 100 slider steps on one layer
// of one fixture, 50 ms apart, as the scene editor sends them. Three runs in one process:
//   still    - the scene plays, nothing is edited (the baseline);
//   values   - each step a new value of layer 2's parameter (its program kept);
//   programs - each step a new source of layer 2 (a new instance, started off the loop).
// For each: the frames of the render loop as a device would see them (every fixture's latest
// frame polled each 0.5 ms), the largest gap between two frames in ticks (1/60 s), the gaps
// over 1.5 ticks, and the frames of the edited fixture that did not show the value in force:
// a step's value is due from the frame after the one in flight when it was made (the still
// run holds one value throughout, so its wrong frames are the machine's, not the edits').
// Run: bench_engine_live_edit [steps]
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"
#include "render/effect_workers.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gl::model;
using clock_type = std::chrono::steady_clock;

constexpr int kFixtures = 16;
constexpr size_t kLights = 300;
constexpr double kTick = 1.0 / gl::playback::kFramesPerSecond;

Effect js(std::string id, std::string source, std::vector<EffectParameter> parameters = {}) {
    return Effect{std::move(id), std::nullopt, "FX", EffectRuntime::javascript, std::move(source), std::move(parameters)};
}

// Light 0: the frames layer 1 rendered; light 1: layer 2's parameter (red); the rest a wave.
EffectMix mixFor(int fixture, int level, int variant) {
    LayerTransform fade;
    fade.curve.field0 = {Key{0, 0.5, Interpolation_Linear{}}};
    fade.binding = Binding_Lows{};
    fade.target = Target::opacity;
    const std::string second = "function render(f) { const o = new Array(f.count); o[0] = [0, 0, 0]; o[1] = [f.params.level, 0, 0];\n"
                               "  for (let i = 2; i < f.count; i++) o[i] = [0, 0, (i + f.time * 30) % 64]; return o; }" +
                               std::string(variant ? "\n// " + std::to_string(variant) : "");
    return EffectMix{
        "mix-" + std::to_string(fixture),
        "Mix",
        {Layer{"clock",
               js("clock", "let n = 0;\nfunction render(f) { n++; f.lights[0] = n % 256; f.lights[1] = Math.floor(n / 256) % 256;\n"
                           "  for (let i = 2; i < f.count; i++) f.lights[3 * i] = (i + f.time * 60) % 128; }"),
               {},
               Blend::add},
         Layer{"valued", js("valued", second, {EffectParameter_Float{"level", static_cast<double>(level), 0, 255}}), {}, Blend::add},
         Layer{"faded", js("faded", "function render(f) { for (let i = 6; i < 3 * f.count; i += 3) f.lights[i + 1] = 40; }"),
               {fade}, Blend::add}},
        std::nullopt,
        "f" + std::to_string(fixture)};
}

Scene sceneWith(int level, int variant) {
    Scene s;
    s.id = 1;
    s.name = "Live";
    for (int f = 0; f < kFixtures; ++f) {
        const std::string id = "f" + std::to_string(f);
        s.fixtures.push_back({id, FixtureState{std::nullopt, 1.0, true}});
        s.effectMixes.push_back({id, mixFor(f, f == 0 ? level : 0, f == 0 ? variant : 0)});
    }
    return s;
}

struct Seen {
    double at;
    int frames; // layer 1's count
    int level;  // light 1's red
};

// Polls every fixture's latest frame; keeps each new frame of each fixture.
class Sampler {
public:
    void start() {
        thread_ = std::thread([this] {
            std::vector<int> last(kFixtures, -1);
            while (!stop_) {
                const double now = std::chrono::duration<double>(clock_type::now().time_since_epoch()).count();
                for (int f = 0; f < kFixtures; ++f) {
                    auto frame = gl::playback::fixtureFrame("f" + std::to_string(f));
                    if (!frame || frame->size() < 2) continue;
                    const int n = (*frame)[0].r + 256 * (*frame)[0].g;
                    if (n == last[static_cast<size_t>(f)]) continue;
                    last[static_cast<size_t>(f)] = n;
                    std::lock_guard lock(mutex_);
                    seen_[f].push_back({now, n, (*frame)[1].r});
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    std::map<int, std::vector<Seen>> finish() {
        stop_ = true;
        thread_.join();
        return seen_;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<int, std::vector<Seen>> seen_;
};

struct Result {
    double seconds = 0;
    double maxGapTicks = 0;
    int skipped = 0;     // gaps over 1.5 ticks, over all fixtures
    int frames = 0;      // of fixture 0
    int judged = 0;      // frames of fixture 0 that must show the value in force
    int wrong = 0;       // of those, frames that did not
    int stepsLate = 0;   // steps whose value a frame due to show it lacked
};

constexpr int kStillLevel = 77;

Result runMode(const char *mode, int steps) {
    const bool edits = std::string(mode) != "still";
    const bool programs = std::string(mode) == "programs";
    auto &playing = gl::library::PlayingScene::instance();
    playing.set(sceneWith(kStillLevel, 0));
    // Everything started and playing a while before measuring.
    for (int i = 0; i < 50 && !gl::playback::fixtureFrame("f15"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gl::render::awaitEffectStarts();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Sampler sampler;
    sampler.start();
    const auto began = clock_type::now();
    struct Step {
        int frameBefore; // fixture 0's latest frame right after the step was made
        int level;
    };
    std::vector<Step> made;
    auto latest = [] {
        const auto frame = gl::playback::fixtureFrame("f0");
        return frame ? (*frame)[0].r + 256 * (*frame)[0].g : 0;
    };
    made.push_back({latest(), kStillLevel});
    for (int k = 1; k <= steps; ++k) {
        if (edits) {
            const int level = 1 + k % 250;
            playing.set(sceneWith(level, programs ? k : 0));
            made.push_back({latest(), level});
        }
        std::this_thread::sleep_until(began + std::chrono::milliseconds(50) * k);
    }
    auto seen = sampler.finish();
    Result r;
    r.seconds = std::chrono::duration<double>(clock_type::now() - began).count();
    for (const auto &[f, frames] : seen)
        for (size_t i = 1; i < frames.size(); ++i) {
            const double gap = (frames[i].at - frames[i - 1].at) / kTick;
            r.maxGapTicks = std::max(r.maxGapTicks, gap);
            if (gap > 1.5) ++r.skipped;
        }
    const auto &f0 = seen[0];
    r.frames = static_cast<int>(f0.size());
    // A step's value is due from the second frame after the one read when it was made (the
    // first may have been in flight) until the next step is made.
    for (size_t k = 0; k < made.size(); ++k) {
        const int from = made[k].frameBefore + 2;
        const int until = k + 1 < made.size() ? made[k + 1].frameBefore : 1 << 30;
        bool late = false;
        for (const auto &s : f0) {
            if (s.frames < from || s.frames > until) continue;
            ++r.judged;
            if (s.level != made[k].level) {
                ++r.wrong;
                late = true;
            }
        }
        if (late && k > 0) ++r.stepsLate;
    }
    playing.set(std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return r;
}

double loadAverage() {
    double l = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

} // namespace

int main(int argc, char **argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 100;
    const auto dir = std::filesystem::temp_directory_path() / ("gl-live-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("GLIMMERLOOM_DATA_DIR", dir.c_str(), 1);
    std::map<std::string, size_t> lights;
    for (int f = 0; f < kFixtures; ++f) lights["f" + std::to_string(f)] = kLights;
    gl::playback::setFixtureLightCounts(lights);
    gl::playback::start();

    std::printf("%d fixtures x 3 layers x %zu lights, %d steps 50 ms apart, load %.1f (8 cores)\n", kFixtures, kLights, steps,
                loadAverage());
    std::printf("%-9s %8s %10s %14s %8s %14s %11s\n", "run", "seconds", "frames f0", "max gap ticks", "skipped",
                "wrong frames", "steps late");
    std::map<std::string, Result> results;
    for (const char *mode : {"still", "values", "programs"}) {
        const Result r = runMode(mode, steps);
        results[mode] = r;
        std::printf("%-9s %8.2f %10d %14.2f %8d %8d of %3d %11d\n", mode, r.seconds, r.frames, r.maxGapTicks, r.skipped,
                    r.wrong, r.judged, r.stepsLate);
    }
    const Result &base = results["still"];
    for (const char *mode : {"values", "programs"}) {
        const Result &r = results[mode];
        std::printf("%s / still: frames %.3f, max gap %.2f, skipped ticks %.2f\n", mode,
                    static_cast<double>(r.frames) / std::max(1, base.frames), r.maxGapTicks / std::max(1e-9, base.maxGapTicks),
                    static_cast<double>(r.skipped) / std::max(1, base.skipped));
    }
    std::printf("load at the end %.1f\n", loadAverage());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::fflush(stdout);
    std::_Exit(0); // the render loop and the effects' threads end with the process
}
