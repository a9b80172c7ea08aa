#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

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

// A deadline of manual time says nothing of the steady clock's (a stepped test may be hours ahead of
// it): a wait ends with the manual clock it began under, and its loop takes a new deadline.
TEST(Clock, AWaitEndsWithTheManualClockItBeganUnder) {
    auto clock = std::make_unique<Manual>();
    Sleeper s(1h); // on manual time: only a step or the end of manual time ends it
    ASSERT_TRUE(clock->waitForWaiters(1));
    clock.reset();
    s.join();
    EXPECT_TRUE(s.done);
    EXPECT_FALSE(s.stopped);
}

// A loop that does its work once a second, as the health checks do.
TEST(Clock, ANamedWaitsDeadlineIsFoundAndItsNextOneSaysTheWorkIsDone) {
    Manual clock;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<int> rounds{0};
    std::thread loop([&] {
        std::unique_lock lock(m);
        while (!gl::clock::waitFor(cv, lock, 1s, [&] { return stop; }, "round")) ++rounds;
    });
    const auto start = clock.now();
    const auto first = clock.nextDeadline("round");
    ASSERT_EQ(first, start + 1s);
    EXPECT_FALSE(clock.nextDeadline("another", {}, 10ms)); // nothing of that name waits
    clock.advanceTo(*first);
    EXPECT_EQ(clock.nextDeadline("round", *first), start + 2s);
    EXPECT_EQ(rounds, 1);
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    loop.join();
}

TEST(Clock, APollEndsWhenItsDescriptorIsReadyOrTheClockReachesItsDeadline) {
    Manual clock;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written" : "the time is up");
        std::atomic<int> result{-2};
        const auto until = clock.now() + 2s;
        std::thread poller([&] {
            pollfd p{fds[0], POLLIN, 0};
            result = gl::clock::poll(&p, 1, until, "pipe");
        });
        ASSERT_EQ(clock.nextDeadline("pipe"), until);
        if (written) {
            ASSERT_EQ(::write(fds[1], "x", 1), 1);
        } else {
            clock.advanceTo(until);
        }
        poller.join();
        EXPECT_EQ(result, written ? 1 : 0);
        EXPECT_EQ(clock.now(), written ? until - 2s : until);
        char c;
        if (written) {
            ASSERT_EQ(::read(fds[0], &c, 1), 1);
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(Clock, OneManualClockAtATime) {
    Manual clock;
    EXPECT_THROW(Manual(), std::logic_error);
}

} // namespace
