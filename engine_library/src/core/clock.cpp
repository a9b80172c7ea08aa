#include "core/clock.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace gl::clock {

namespace {

using steady = std::chrono::steady_clock;

std::atomic<bool> manualOn{false};
std::atomic<steady::rep> manualTicks{0};

// Every wait pending on manual time, so a step can wake them and a test can count them.
std::mutex waitersMutex;
std::condition_variable waitersChanged;
detail::Waiter *waitersHead = nullptr;
size_t waiterCount = 0;

TimePoint manualNow() { return TimePoint(Duration(manualTicks.load(std::memory_order_acquire))); }

void wakeAll() {
    std::lock_guard lock(waitersMutex);
    for (auto *w = waitersHead; w; w = w->next) w->cv->notify_all();
    waitersChanged.notify_all();
}

} // namespace

namespace detail {

bool manual() { return manualOn.load(std::memory_order_acquire); }

void enter(Waiter &w) {
    std::lock_guard lock(waitersMutex);
    w.next = waitersHead;
    waitersHead = &w;
    ++waiterCount;
    waitersChanged.notify_all();
}

void leave(Waiter &w) {
    std::lock_guard lock(waitersMutex);
    for (auto **p = &waitersHead; *p; p = &(*p)->next) {
        if (*p == &w) {
            *p = w.next;
            --waiterCount;
            break;
        }
    }
    waitersChanged.notify_all();
}

} // namespace detail

TimePoint now() { return detail::manual() ? manualNow() : steady::now(); }

double seconds() { return std::chrono::duration<double>(now().time_since_epoch()).count(); }

void sleepUntil(TimePoint until) {
    if (!detail::manual()) {
        std::this_thread::sleep_until(until);
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    waitUntil(cv, lock, until, [] { return false; });
}

void sleepFor(Duration d) { sleepUntil(now() + d); }

Manual::Manual() {
    if (manualOn.exchange(true)) throw std::logic_error("one manual clock at a time");
    // Starts where the steady clock is, so deadlines taken before it stay in reach.
    manualTicks.store(steady::now().time_since_epoch().count(), std::memory_order_release);
}

Manual::~Manual() {
    manualOn.store(false, std::memory_order_release);
    wakeAll(); // waits go back to the steady clock
}

TimePoint Manual::now() const { return manualNow(); }

void Manual::advance(Duration d) {
    manualTicks.fetch_add(d.count(), std::memory_order_acq_rel);
    wakeAll();
}

std::optional<TimePoint> Manual::advanceToNextDeadline() {
    std::optional<TimePoint> next;
    {
        std::lock_guard lock(waitersMutex);
        for (auto *w = waitersHead; w; w = w->next)
            if (w->until != TimePoint::max() && (!next || w->until < *next)) next = w->until;
    }
    if (!next) return std::nullopt;
    const auto at = manualNow();
    if (*next > at) advance(*next - at);
    else wakeAll();
    return next;
}

bool Manual::waitForWaiters(size_t count, std::chrono::milliseconds guard) const {
    std::unique_lock lock(waitersMutex);
    return waitersChanged.wait_for(lock, guard, [&] { return waiterCount >= count; });
}

size_t Manual::waiters() const {
    std::lock_guard lock(waitersMutex);
    return waiterCount;
}

} // namespace gl::clock
