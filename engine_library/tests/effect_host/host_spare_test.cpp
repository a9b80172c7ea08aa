// Kills that come while the spare is still setting up (a hook of the host built for tests only makes
// every host slow to get ready, as on a loaded machine): the effects hold their frames until the
// spare is ready, then start anew on it, and nobody is blamed. An idle spare is confined and keeps
// none of the runtimes' code mapped.
#include "host_deaths.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

using namespace gltest::runtime;

// Each instance counts its frames in red, so that one started anew shows a lower count.
Effect counter(const std::string &id) {
    return js("let n = 0;\nfunction render(f) { n = Math.min(n + 1, 250); return [[n, 0, 0]]; }", {}, id);
}

// Frames of `fx` until it renders a count below `held` (an instance started anew).
bool startsAnew(gl::render::EffectInstance &fx, uint8_t held) {
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard; // a sanitizer build is slow
    while (std::chrono::steady_clock::now() < until) {
        const auto frame = frameOf(fx, 1);
        if (frame.empty()) return false;
        EXPECT_TRUE(frame[0].r > 0) << "a black frame between hosts";
        if (frame[0].r < held) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(HostRecovery, KillsBeforeTheSpareIsReadyRestartTheEffectsOnItOnceItIs) {
    // Before the first effect: every host this process starts is the one with the hook. The spare
    // starts as the host before it begins to serve, so each kill below comes well before it is ready.
    ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
    ASSERT_EQ(::setenv("GL_TEST_HOST_READY_DELAY_MS", "1500", 1), 0);
    ErrorStream stream;
    auto a = gl::render::startEffect(counter("a"), scheme());
    auto b = gl::render::startEffect(counter("b"), scheme());
    ASSERT_TRUE(a.instance && b.instance);
    for (int kill = 0; kill < 2; ++kill) {
        SCOPED_TRACE(kill);
        for (int frame = 0; frame < 20; ++frame) {
            frameOf(*a.instance, 1);
            frameOf(*b.instance, 1);
        }
        const pid_t host = gl::render::host::hostPid();
        const uint8_t heldA = frameOf(*a.instance, 1)[0].r, heldB = frameOf(*b.instance, 1)[0].r;
        ASSERT_GT(heldA, 20);
        ASSERT_EQ(::kill(host, SIGKILL), 0);
        EXPECT_TRUE(startsAnew(*a.instance, heldA));
        EXPECT_TRUE(startsAnew(*b.instance, heldB));
        EXPECT_NE(gl::render::host::hostPid(), host);
    }
    EXPECT_FALSE(a.instance->parked() || b.instance->parked());
    const auto errors = stream.beforeMarker();
    EXPECT_TRUE(errors.empty()) << errors.front().effectId << ": " << errors.front().message;
}

// The engine's host that never served (it maps no effect's slot), 0 while there is none.
pid_t spareHost() {
    const pid_t serving = gl::render::host::hostPid();
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::istringstream children(gltest::host::readAll(task.path().string() + "/children"));
        for (pid_t pid; children >> pid;) {
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec && pid != serving && exe.filename().string().starts_with("glimmerloom_effect_host") &&
                !gltest::host::mapsHold(pid, "/memfd:glimmerloom-effect"))
                return pid;
        }
    }
    return 0;
}

// Resident KiB of the code of the mapped files whose path holds `name`.
long residentCodeKiB(pid_t pid, const std::string &name) {
    std::istringstream smaps(gltest::host::readAll("/proc/" + std::to_string(pid) + "/smaps"));
    long kib = 0;
    bool code = false;
    for (std::string line; std::getline(smaps, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && !std::isupper(static_cast<unsigned char>(line[0])))
            code = line.find(" r-xp ") != std::string::npos && line.find(name) != std::string::npos; // a mapping's first line
        else if (code && line.rfind("Rss:", 0) == 0)
            kib += std::atol(line.c_str() + 4);
    }
    return kib;
}

TEST(HostRecovery, AnIdleSpareIsConfinedAndKeepsNoneOfTheRuntimesCodeMapped) {
    ErrorStream stream;
    auto a = gl::render::startEffect(counter("idle-spare"), scheme());
    ASSERT_TRUE(a.instance);
    frameOf(*a.instance, 1);
    // Its lock-down filter goes on once its set-up is done and its code let go of: the second, after
    // the one that keeps it on its processors.
    pid_t spare = 0;
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
    while (std::chrono::steady_clock::now() < until) {
        spare = spareHost();
        if (spare && gltest::host::readAll("/proc/" + std::to_string(spare) + "/status").find("Seccomp_filters:\t2") != std::string::npos)
            break;
        spare = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(spare, 0) << "no confined spare";
    ASSERT_TRUE(gltest::host::mapsHold(spare, "libnode.so"));
    // V8's code (some 18 MiB of it ran during the set-up) is mapped again from the page cache once it serves.
    EXPECT_LT(residentCodeKiB(spare, "libnode.so"), 1024);
    EXPECT_LT(residentCodeKiB(spare, "libLLVM"), 1024);
    frameOf(*a.instance, 1);
    EXPECT_TRUE(stream.beforeMarker().empty());
}

} // namespace
