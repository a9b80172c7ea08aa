// Device frames: each device's fixtures are rendered just before its frame is due, with the send as
// the deadline, so a layer whose frame is not back by then holds its last frame and costs no other
// picture; each device keeps its schedule through a late wake; every beat mark reaches every
// device's frames once. Time is the engine's, stepped by the test; slow frames are charged by the
// test host (GL_TEST_HOST_FRAMES).
#include "../runtime/runtime_support.hpp"

#include <gmock/gmock.h>

#include "audio/audio_signal.hpp"
#include "core/clock.hpp"
#include "fixtures/runtime.hpp"
#include "host/effect_host.hpp"
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace gltest::runtime;
namespace clk = gl::clock;
namespace fixtures = gl::fixtures;
namespace playback = gl::playback;
using namespace std::chrono_literals;

// One frame in twenty of each held 150 ms.
constexpr const char *kCharges = "slow-js:0:150:20,slow-wgsl:0:150:20";
constexpr auto kPeriod = 25ms; // 40 frames a second
constexpr auto kLead = 4ms;    // a frame is rendered this long before it is due

Layer layerOf(Effect e, Blend blend = Blend::normal) {
    Layer l;
    l.name = e.id;
    l.effect = std::move(e);
    l.blend = blend;
    return l;
}

// Pictures that move with the frame's time (its milliseconds), a script's in red, a shader's in blue.
Effect moving(std::string id) {
    return js("function render(f) { return [[Math.round(f.time * 1000) % 256, 1, 0]]; }", {}, std::move(id));
}
Effect movingShader(std::string id) {
    return wgsl("fn render(index: u32) -> vec3f { return vec3f(0.0, 1.0, round(frame.time * 1000.0) % 256.0); }", {}, std::move(id));
}

Scene sceneOf(const std::vector<std::pair<std::string, std::vector<Layer>>> &mixes) {
    Scene s;
    s.id = 77;
    s.name = "Show";
    for (const auto &[fixture, layers] : mixes) {
        s.fixtures.emplace_back(fixture, FixtureState{std::nullopt, 1.0, true});
        EffectMix mix;
        mix.id = "mix-" + fixture;
        mix.layers = layers;
        s.effectMixes.emplace_back(fixture, mix);
    }
    s.colorScheme = scheme();
    return s;
}

fixtures::ConfiguredDevice strip(const std::string &id, const std::string &ip = "127.0.0.1", int32_t lights = 1) {
    fixtures::ConfiguredDevice c;
    c.device.id = id;
    c.device.name = id;
    c.device.model = "WLED";
    c.device.lightCount = lights;
    c.device.fps = 40;
    c.link = gl::fixtures::DeviceLink{FixtureType::wled, FixtureAddress{id, id, "_wled._tcp.local.", ip, 9}, {}};
    return c;
}

// A strip's end of the DDP frames sent to it, at its address on loopback.
class DdpListener {
public:
    explicit DdpListener(const char *ip) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(4048);
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~DdpListener() { ::close(fd_); }
    bool bound() const { return bound_; }
    // The packets that came since last asked, waiting for a first one at most the hang guard.
    int received() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(gltest::kHangGuard).count())) <= 0) return 0;
        char buffer[2048];
        int n = 0;
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++n;
        return n;
    }

private:
    int fd_;
    bool bound_ = false;
};

// The UDP sockets of this network namespace whose frames not yet gone out fill their send buffer: a
// blocking send on one of them would wait.
int fullSendBuffers() {
    long limit = 0;
    std::ifstream("/proc/sys/net/core/wmem_default") >> limit;
    std::ifstream udp("/proc/net/udp");
    std::string line, slot, local, remote, state, queues;
    std::getline(udp, line);
    int full = 0;
    while (std::getline(udp, line)) {
        std::istringstream(line) >> slot >> local >> remote >> state >> queues;
        if (std::stol(queues.substr(0, queues.find(':')), nullptr, 16) >= limit) ++full;
    }
    return full;
}

class DeviceFrames : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before the first effect: every host this process starts is the one with the hooks.
        ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
        ASSERT_EQ(::setenv("GL_TEST_HOST_FRAMES", kCharges, 1), 0);
        ASSERT_EQ(::setenv("GL_TEST_HOST_HOLD", "stuck-js", 1), 0); // held where its runtime cannot stop it
        // The host's clock is not the test's: its budgets would stop a bystander starved on a loaded machine.
        ASSERT_EQ(::setenv("GL_TEST_HOST_PATIENT", "1", 1), 0);
    }
    void TearDown() override {
        fixtures::configure({});
        gl::library::PlayingScene::instance().set(std::nullopt);
    }

    // Plays the scene on one strip a fixture (of one light at 127.0.0.1 unless given), at 40 frames a second.
    void play(const Scene &s, const std::map<std::string, fixtures::ConfiguredDevice> &strips = {}) {
        std::map<std::string, size_t> lights;
        std::vector<fixtures::ConfiguredDevice> devices;
        for (const auto &[fixture, state] : s.fixtures) {
            auto it = strips.find(fixture);
            devices.push_back(it != strips.end() ? it->second : strip(fixture));
            lights[fixture] = static_cast<size_t>(devices.back().device.lightCount);
        }
        playback::setFixtureLightCounts(lights);
        gl::library::PlayingScene::instance().set(s);
        fixtures::configure(devices);
        fixtures::startRuntime();
    }

    // One output tick: the clock stepped to the output's next wait, the render of the next frame; then,
    // once the render waits for nothing but `late` (or for the send), to the send. Where the output had
    // rendered already (as a strip starts) that first wait is the send. The frames sent, by fixture.
    std::map<std::string, RgbColor> tick(const Scene &s, std::string_view late = "none") {
        startsAnswered();
        const auto render = clock_.nextDeadline(fixtures::kOutputWait, clock_.now());
        EXPECT_TRUE(render);
        if (!render) return {};
        clock_.advanceTo(*render);
        std::optional<clk::TimePoint> due;
        for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard; !due && std::chrono::steady_clock::now() < until;)
            due = clock_.nextDeadline({fixtures::kOutputWait, late}, *render, 1ms);
        EXPECT_TRUE(due);
        if (!due) return {};
        if (*due - *render == kLead) {
            clock_.advanceTo(*due);
            EXPECT_TRUE(clock_.nextDeadline(fixtures::kOutputWait, *due)) << "the frame is sent";
        }
        std::map<std::string, RgbColor> sent;
        for (const auto &[fixture, state] : s.fixtures)
            if (auto frame = playback::fixtureFrame(fixture); frame && !frame->empty()) sent[fixture] = frame->front();
        return sent;
    }

    // Time stands while a start waits for the host on it: ticks run faster than real time, and a start
    // that outlived its limit so would have the host replaced (one of a test before, too, still under way
    // as the next one ticks).
    void startsAnswered() {
        for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
             std::chrono::steady_clock::now() < until && clock_.nextDeadline(gl::render::host::kStartWait, clk::TimePoint::min(), 0ms);)
            std::this_thread::sleep_for(1ms);
    }

    // Ticks until every fixture shows its effect (its starts are under way when it begins to play).
    void warmUp(const Scene &s) {
        for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard; std::chrono::steady_clock::now() < until;) {
            const auto sent = tick(s);
            if (sent.size() == s.fixtures.size() && std::all_of(sent.begin(), sent.end(), [](auto &f) { return f.second.g > 0; }))
                return;
            std::this_thread::sleep_for(2ms); // the starts are under way
        }
        FAIL() << "the effects did not start";
    }

    clk::Manual clock_;
};

// The slow layer plays alone on the last fixture (its frame is awaited last); the others move at
// every tick while it is late, it holds its last frame meanwhile and moves again once it answers. The
// others are scripts: a shader behind a slow one on the one GPU thread waits for it, as on a GPU.
TEST_F(DeviceFrames, ALayerSlowOnOneFrameInTwentyHoldsOnlyItsOwnPicture) {
    const std::pair<const char *, Effect> cases[] = {{"slow-js", moving("slow-js")}, {"slow-wgsl", movingShader("slow-wgsl")}};
    for (const auto &[slow, effect] : cases) {
        SCOPED_TRACE(slow);
        const Scene s = sceneOf({{"a", {layerOf(moving(std::string("a-") + slow))}},
                                 {"b", {layerOf(moving(std::string("b1-") + slow)), layerOf(js("function render(f) { return [[0, 1, Math.round(f.time * 1000) % 256]]; }", {}, std::string("b2-") + slow), Blend::add)}},
                                 {"z", {layerOf(effect)}}});
        play(s);
        warmUp(s);
        auto last = tick(s, slow);
        int held = 0, movedAfterHold = 0;
        for (int i = 0; i < 400 && (i < 60 || held == 0 || movedAfterHold == 0); ++i) {
            const auto sent = tick(s, slow);
            ASSERT_EQ(sent.size(), 3u);
            EXPECT_NE(sent.at("a"), last.at("a")) << "tick " << i;
            EXPECT_NE(sent.at("b"), last.at("b")) << "tick " << i;
            if (sent.at("z") == last.at("z")) ++held;
            else if (held > 0) ++movedAfterHold;
            last = sent;
        }
        EXPECT_GT(held, 0) << "the slow frame was never late";
        EXPECT_GT(movedAfterHold, 0) << "the slow layer was not taken up again";
    }
}

// A frame that never answers (held where its runtime cannot stop it): the other strip moves on while
// the host serves (a render that waited for the frame would hold every strip until the host ends); the
// host then ends, the effect is parked as before, and the other strip moves again on the next host.
TEST_F(DeviceFrames, AnEffectThatNeverAnswersHoldsOnlyItsOwnPictureUntilItIsParked) {
    ErrorStream errors;
    play(sceneOf({{"a", {layerOf(moving("a-stuck"))}}, {"z", {layerOf(moving("z-calm"))}}}));
    warmUp(sceneOf({{"a", {}}, {"z", {}}}));
    // Its first frame is held from the start on: a played on meanwhile.
    const Scene s = sceneOf({{"a", {layerOf(moving("a-stuck"))}}, {"z", {layerOf(js("function render(f) { for (;;) {} }", {}, "stuck-js"))}}});
    gl::library::PlayingScene::instance().set(s);
    const pid_t first = gl::render::host::hostPid();
    // The stuck frame comes in once its start has ended: till then the calm one plays on.
    auto last = tick(s, "stuck-js");
    int moved = 0;
    while (gl::render::host::hostPid() == first) {
        const auto sent = tick(s, "stuck-js");
        ASSERT_EQ(sent.size(), 2u);
        if (gl::render::host::hostPid() != first) break; // it ended during this tick
        if (sent.at("a") != last.at("a")) ++moved;
        last = sent;
    }
    EXPECT_GT(moved, 0) << "the stuck frame held the other strip";
    const auto items = errors.items(2);
    ASSERT_EQ(items.size(), 2u) << gltest::preview::describe(items);
    EXPECT_EQ(items[0].effectId, "stuck-js");
    // The host ends itself, or (a busy machine's late exit) the engine kills it as hung first.
    EXPECT_THAT(items[0].message, testing::AnyOf("the effect could not be stopped", "the JavaScript runtime stopped answering"));
    EXPECT_EQ(items[1].tag, 4) << "parked";
    bool moves = false;
    for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard; !moves && std::chrono::steady_clock::now() < until;) {
        const auto sent = tick(s);
        moves = sent.at("a") != last.at("a") && sent.at("z") == RgbColor{};
        last = sent;
    }
    EXPECT_TRUE(moves) << "the other strip moves again, the parked one is black";
}

// A host killed while the show plays: every strip holds its last frame (never a black or a missing
// one), the output keeps its schedule, and every strip moves again on the next host.
TEST_F(DeviceFrames, AHostKilledWhileTheShowPlaysLeavesTheStripsHoldingThenMovingAgain) {
    const Scene s = sceneOf({{"a", {layerOf(moving("a-killed"))}}, {"b", {layerOf(movingShader("b-killed"))}}});
    play(s);
    warmUp(s);
    auto last = tick(s);
    const pid_t first = gl::render::host::hostPid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    std::map<std::string, bool> moved;
    for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
         moved.size() < 2 && std::chrono::steady_clock::now() < until;) {
        const auto sent = tick(s);
        ASSERT_EQ(sent.size(), 2u);
        for (const auto &[fixture, color] : sent) {
            EXPECT_GT(color.g, 0) << fixture << " went dark";
            if (color != last.at(fixture) && gl::render::host::hostPid() != first) moved[fixture] = true;
        }
        last = sent;
    }
    EXPECT_EQ(moved.size(), 2u) << "every strip moves again";
}

// Due times stay a whole number of periods from the first: a wake over two periods late sends the
// frame due at once, then the ones it is behind, and the schedule goes on where it was.
TEST_F(DeviceFrames, AStripKeepsItsScheduleThroughALateWake) {
    const Scene s = sceneOf({{"late", {layerOf(moving("late-wake"))}}}); // a fixture of its own: no frame left by another test
    play(s);
    // Started before the clock jumps (and before this test's clock ends: a start waits on it). A frame
    // was sent last; the next is rendered a lead before the next period.
    warmUp(s);
    const auto first = clock_.nextDeadline(fixtures::kOutputWait, clock_.now());
    ASSERT_TRUE(first);
    const auto start = *first - kPeriod + kLead;
    for (int k = 1; k <= 3; ++k) {
        tick(s);
        const auto next = clock_.nextDeadline(fixtures::kOutputWait, clock_.now());
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, start + (k + 1) * kPeriod - kLead) << "after frame " << k;
    }
    const uint64_t before = fixtures::outputStats().frames;
    const auto late = start + 6 * kPeriod + 10ms; // frames 4, 5 and 6 are due
    clock_.advanceTo(late);
    const auto next = clock_.nextDeadline(fixtures::kOutputWait, late);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, start + 7 * kPeriod - kLead);
    EXPECT_EQ(fixtures::outputStats().frames - before, 3u) << "frames 4 to 6 are each sent once";
}

// Two devices stop answering mid-show: their addresses leave the namespace and nobody on their link
// answers for them, so their frames queue in the kernel until each fills its socket's send buffer
// (their link's queue is raised so the buffer fills first, as behind a slow link). Their sends never
// wait, nor fill the others' buffer: the others get every frame on their schedule.
TEST_F(DeviceFrames, DevicesThatStopAnsweringCostTheOthersNoFrame) {
    std::ifstream links("/proc/net/dev");
    std::string line;
    int count = 0;
    while (std::getline(links, line)) count += line.find(':') != std::string::npos;
    ASSERT_EQ(count, 1) << "only in a network namespace of its own (isolated.sh), whose one link is loopback";
    const auto shell = [](const std::string &command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    shell("ip link add gl-gone type veth peer name gl-gone-peer && ip link set gl-gone up && ip link set gl-gone-peer up &&"
          " ip addr add 10.77.0.1/24 dev gl-gone && ip addr add 10.77.0.2/32 dev lo && ip addr add 10.77.0.3/32 dev lo &&"
          " sysctl -qw net.ipv4.neigh.gl-gone.retrans_time_ms=3600000 net.ipv4.neigh.gl-gone.unres_qlen_bytes=16777216");
    DdpListener liveA("127.0.0.2"), liveB("127.0.0.3");
    ASSERT_TRUE(liveA.bound() && liveB.bound());
    const Scene s = sceneOf({{"gone-1", {layerOf(moving("gone-1"))}}, {"gone-2", {layerOf(moving("gone-2"))}},
                             {"live-a", {layerOf(moving("live-a"))}}, {"live-b", {layerOf(moving("live-b"))}}});
    // A whole DDP packet a frame for the devices that go: few frames fill a buffer.
    play(s, {{"gone-1", strip("gone-1", "10.77.0.2", 480)}, {"gone-2", strip("gone-2", "10.77.0.3", 480)},
             {"live-a", strip("live-a", "127.0.0.2")}, {"live-b", strip("live-b", "127.0.0.3")}});
    warmUp(s);
    shell("ip addr del 10.77.0.2/32 dev lo && ip addr del 10.77.0.3/32 dev lo");
    liveA.received();
    liveB.received();
    auto last = tick(s);
    auto render = clock_.nextDeadline(fixtures::kOutputWait, clock_.now());
    ASSERT_TRUE(render);
    int after = 0; // ticks since both buffers were full
    for (int i = 0; i < 2000 && after < 5; ++i) {
        const auto sent = tick(s);
        ASSERT_EQ(sent.size(), 4u) << "tick " << i;
        for (const char *live : {"live-a", "live-b"}) EXPECT_NE(sent.at(live), last.at(live)) << live << ", tick " << i;
        ASSERT_GE(liveA.received(), 1) << "tick " << i;
        ASSERT_GE(liveB.received(), 1) << "tick " << i;
        const auto next = clock_.nextDeadline(fixtures::kOutputWait, clock_.now());
        ASSERT_TRUE(next) << "tick " << i;
        EXPECT_EQ(*next - *render, kPeriod) << "tick " << i;
        render = next;
        last = sent;
        if (after > 0 || fullSendBuffers() >= 2) ++after;
    }
    EXPECT_EQ(after, 5) << "the frames of the devices that went never filled their send buffers";
}

// Two devices at rates of their own: each fixture's frames see every mark once, whichever frames
// of the other devices came between.
TEST_F(DeviceFrames, EveryBeatMarkReachesEachDevicesFramesOnce) {
    const auto counter = [](std::string id) {
        return js("let beats = 0, downbeats = 0;\nfunction render(f) { if (f.beat) beats++; if (f.downbeat) downbeats++;\n"
                  "  return [[beats, 1 + downbeats, 0]]; }",
                  {}, std::move(id));
    };
    const Scene s = sceneOf({{"fast", {layerOf(counter("beats-fast"))}}, {"slow", {layerOf(counter("beats-slow"))}}});
    playback::setFixtureLightCounts({{"fast", 1}, {"slow", 1}});
    playback::setDeviceFixtures({"fast", "slow"});
    gl::library::PlayingScene::instance().set(s);
    gl::audio::SignalFrame signal;
    const auto render = [&](std::vector<std::string> ids) { playback::renderForDevices(ids, signal, clk::TimePoint::max()); };
    const auto shown = [](const char *id) {
        const auto f = playback::fixtureFrame(id);
        return f && f->size() == 1 ? f->front() : RgbColor{};
    };
    for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
         (shown("fast").g == 0 || shown("slow").g == 0) && std::chrono::steady_clock::now() < until;) {
        render({"fast", "slow"});
        std::this_thread::sleep_for(2ms); // the starts are under way
    }
    ASSERT_GT(shown("slow").g, 0) << "the effects did not start";
    // The fast device renders at every analysis frame, the slow one at every third; a mark every
    // second frame, each fourth a downbeat too.
    for (int frame = 1; frame <= 24; ++frame) {
        if (frame % 2 == 0) ++signal.beats;
        if (frame % 8 == 0) ++signal.downbeats;
        std::vector<std::string> due = {"fast"};
        if (frame % 3 == 0) due.push_back("slow");
        render(due);
    }
    EXPECT_EQ(shown("fast"), (RgbColor{12, 4, 0}));
    EXPECT_EQ(shown("slow").g, 4) << "every downbeat reached the slow device";
    playback::setDeviceFixtures({});
}

} // namespace
