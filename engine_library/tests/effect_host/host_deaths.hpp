// How the engine tells a host's deaths apart, for the host that holds its guard (the engine learns
// of the death as the host's main thread ends) and for one that does not (its socket and pidfd tell).
#pragma once

#include "../runtime/runtime_support.hpp"
#include "host_process.hpp"

#include "host/effect_host.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <thread>

namespace gltest::host {

// Frames of `fx` until it renders `expected` (the host may be starting again meanwhile).
inline bool rendersAgain(gl::render::EffectInstance &fx, const std::vector<gl::model::RgbColor> &expected) {
    // The guard only ends a hang: a sanitizer build sets up a new host slowly.
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
    while (std::chrono::steady_clock::now() < until) {
        if (gltest::runtime::frameOf(fx, expected.size()) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The host dies while a frame of a busy effect runs: a kill from outside is nobody's fault, any
// other end of the host is that frame's; the bystander plays on either way.
inline void expectDeathsToldApart() {
    using namespace gltest::runtime;
    using namespace std::chrono_literals;
    constexpr int64_t kRuntimeError = 1, kParked = 4;
    const gl::render::RuntimeLimits patient = patientLimits();
    struct Death {
        const char *what;
        int signal;
        bool blamed;
    };
    for (const Death &d : {Death{"killed from outside", SIGKILL, false}, Death{"ended by a signal", SIGTERM, true}}) {
        SCOPED_TRACE(d.what);
        ErrorStream stream;
        auto bystander = gl::render::startEffect(js("function render(f) { return [[1, 2, 3]]; }", {}, "bystander"), scheme());
        const std::string id = "busy-" + std::to_string(d.signal);
        auto busy = gl::render::startEffect(
            js("function render(f) { const until = Date.now() + 5000; while (Date.now() < until) {} } // " + id, {}, id),
            scheme(), patient);
        ASSERT_TRUE(bystander.instance && busy.instance);
        EXPECT_EQ(frameOf(*bystander.instance, 1), (std::vector<RgbColor>{{1, 2, 3}}));
        const pid_t host = gl::render::host::hostPid();
        ASSERT_GT(host, 0);
        const double spent = cpuSeconds(host);
        std::thread frame([&] { frameOf(*busy.instance, 1); });
        // Inside the frame once the host has spent a while on it.
        const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
        while (cpuSeconds(host) < spent + 0.1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        ASSERT_EQ(::kill(host, d.signal), 0);
        frame.join();
        EXPECT_TRUE(rendersAgain(*bystander.instance, {{1, 2, 3}}));
        // What the death brought, before a marker's error from the new host.
        const auto items = stream.beforeMarker();
        if (d.blamed) {
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0].tag, kRuntimeError);
            EXPECT_EQ(items[0].effectId, id);
            EXPECT_EQ(items[0].message, "the JavaScript runtime crashed");
            EXPECT_EQ(items[1].tag, kParked);
        } else {
            EXPECT_TRUE(items.empty()) << items.front().effectId << " " << items.front().message;
        }
        EXPECT_EQ(busy.instance->parked(), d.blamed);
        EXPECT_FALSE(bystander.instance->parked());
    }
}

} // namespace gltest::host
