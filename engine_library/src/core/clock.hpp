// The engine's schedule time. Every loop that keeps a schedule (frames, device output, health
// checks, discovery sessions, time-outs) reads the time and waits for it here, never on
// std::chrono directly, so that a test can stop the time and step it (`clock::Manual`) and judge
// "the frame after 50 ms" without racing the machine. Busy-waits measured in microseconds
// (spinning before a sleep) are not schedule time and stay on the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>

#include <poll.h>

namespace gl::clock {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// The steady clock, or a test's manual time while a `Manual` lives.
TimePoint now();
// now() in seconds since the clock's epoch (an effect's frame time).
double seconds();

// For the waits below; not for callers.
namespace detail {
bool manual();
struct Waiter {
    std::condition_variable *cv = nullptr; // none for a poll, which looks again by itself
    TimePoint until;
    std::string_view what; // what waits, for a test to find its deadline
    Waiter *next = nullptr;
    uint64_t epoch = 0; // the manual clock it began under: one that began before is not the test's
};
void enter(Waiter &w);
void leave(Waiter &w);
// False once the manual clock the wait began under has ended: its deadline was of that clock's time.
bool onItsClock(const Waiter &w);
// How long a wait on manual time sleeps before it looks again (a step that came between its
// look and its sleep is then seen late, never missed).
constexpr auto kManualRecheck = std::chrono::milliseconds(2);
} // namespace detail

// Waits on `cv` (with `lock` held) until `pred()` holds or the clock reaches `until`; returns
// pred(), as std::condition_variable::wait_until does. `what` names the wait for a test
// (`Manual::nextDeadline`).
template <typename Pred>
bool waitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, TimePoint until, Pred pred,
               std::string_view what = {}) {
    if (!detail::manual()) return cv.wait_until(lock, until, std::move(pred));
    detail::Waiter w{&cv, until, what};
    detail::enter(w);
    // A wait whose manual clock ended returns as a spurious wake does: the loop takes a new deadline.
    while (!pred() && now() < until && detail::onItsClock(w)) cv.wait_for(lock, detail::kManualRecheck);
    detail::leave(w);
    return pred();
}

template <typename Pred>
bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, Duration d, Pred pred,
             std::string_view what = {}) {
    return waitUntil(cv, lock, now() + d, std::move(pred), what);
}

// Sleeps until the clock reaches `until` (no condition to wake it early).
void sleepUntil(TimePoint until, std::string_view what = {});
void sleepFor(Duration d, std::string_view what = {});

// ::poll until one of `fds` is ready or the clock reaches `until` (TimePoint::max(): no limit):
// poll's result (0 once the time is up; an interrupted poll goes on).
int poll(pollfd *fds, nfds_t count, TimePoint until, std::string_view what = {});

// While one lives, the engine's time stands still and moves only when the test steps it. One at a
// time, made before the loops under test start their schedule (a loop keeps the deadlines it took
// from the steady clock). Waits on it wake as their deadline is reached.
class Manual {
public:
    Manual();
    ~Manual();
    Manual(const Manual &) = delete;
    Manual &operator=(const Manual &) = delete;

    TimePoint now() const;
    void advance(Duration d);
    void advanceTo(TimePoint t); // no step back
    // Steps to the earliest deadline anything waits for (if it lies ahead); the deadline stepped
    // to, or nothing when no wait has one.
    std::optional<TimePoint> advanceToNextDeadline();
    // Blocks until at least `count` waits are pending on the clock, or `guard` of real time has
    // passed (a hang); true when they are. A test knows a loop has reached its wait this way.
    bool waitForWaiters(size_t count, std::chrono::milliseconds guard = std::chrono::seconds(60)) const;
    size_t waiters() const;
    // Blocks until a wait named `what` is pending with a deadline after `after`; the earliest such
    // deadline, or nothing when none came within `guard` of real time. Stepped to that deadline, a
    // loop does its work; its next wait (a later deadline) says that work is done.
    std::optional<TimePoint> nextDeadline(std::string_view what, TimePoint after = TimePoint::min(),
                                          std::chrono::milliseconds guard = std::chrono::seconds(60)) const;
    // The same for a wait of any of these names.
    std::optional<TimePoint> nextDeadline(std::initializer_list<std::string_view> what, TimePoint after = TimePoint::min(),
                                          std::chrono::milliseconds guard = std::chrono::seconds(60)) const;
};

} // namespace gl::clock
