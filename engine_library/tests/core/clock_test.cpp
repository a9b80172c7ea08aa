#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using gl::clock::Manual;

// A thread that waits on the engine clock until a deadline or until it is told to stop.
struct Sleeper {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};
    std::thread thread;

    explicit Sleeper(gl::clock::Duration d) {
        const auto until = gl::clock::now() + d;
        thread = std::thread([this, until] {
            std::unique_lock lock(m);
            stopped = gl::clock::waitUntil(cv, lock, until, [this] { return stop; });
            done = true;
        });
    }
    void tellToStop() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        cv.notify_all();
    }
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~Sleeper() {
        tellToStop();
        join();
    }
};

TEST(Clock, ManualTimeStandsStillUntilStepped) {
    Manual clock;
    const auto start = gl::clock::now();
    Sleeper s(50ms);
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.advance(49ms);
    EXPECT_FALSE(s.done); // it cannot end before the time reaches its deadline

    clock.advance(1ms);
    s.join();
    EXPECT_TRUE(s.done);
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(gl::clock::now() - start, 50ms);
}

TEST(Clock, AWaitEndsForItsConditionWithoutAStep) {
    Manual clock;
    Sleeper s(1h);
    ASSERT_TRUE(clock.waitForWaiters(1));
    s.tellToStop();
    s.join();
    EXPECT_TRUE(s.stopped);
}

TEST(Clock, StepsToTheEarliestDeadlineOfThoseWaiting) {
    Manual clock;
    const auto start = gl::clock::now();
    Sleeper late(30ms), early(10ms);
    ASSERT_TRUE(clock.waitForWaiters(2));
    EXPECT_EQ(clock.advanceToNextDeadline(), start + 10ms);
    early.join();
    EXPECT_FALSE(late.done);
    EXPECT_EQ(clock.advanceToNextDeadline(), start + 30ms);
    late.join();
    EXPECT_FALSE(clock.advanceToNextDeadline());
}

TEST(Clock, WaitsGoBackToTheSteadyClockWhenTheTestEnds) {
    auto clock = std::make_unique<Manual>();
    Sleeper s(5ms); // on manual time: only a step or the end of manual time ends it
    ASSERT_TRUE(clock->waitForWaiters(1));
    clock.reset();
    s.join();
    EXPECT_TRUE(s.done);
}

TEST(Clock, OneManualClockAtATime) {
    Manual clock;
    EXPECT_THROW(Manual(), std::logic_error);
}

} // namespace
