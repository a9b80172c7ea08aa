/*
 * Answers time queries and waits from the steady clock or, while a Manual lives, from a tick count
 * that moves only when stepped. A wait on manual time links a Waiter into a mutex-guarded list; a
 * step stores the new ticks and then wakes the list, and the woken waits compare the time with
 * their own deadline. An epoch counter, raised when a manual clock is made and when it ends, tells
 * the waits of one clock from those of another.
 */
#include "core/clock.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <thread>

namespace gl::clock {

namespace {

using steady = std::chrono::steady_clock;

std::atomic<bool> manualOn{false};
std::atomic<steady::rep> manualTicks{0};
std::atomic<uint64_t> manualEpoch{0}; // counts the manual clocks made and ended

// Every wait pending on manual time, so a step can wake them and a test can count them.
std::mutex waitersMutex;
std::condition_variable waitersChanged;
detail::Waiter *waitersHead = nullptr;
size_t waiterCount = 0;

TimePoint manualNow() { return TimePoint(Duration(manualTicks.load(std::memory_order_acquire))); }

// Notifies with waitersMutex held: leave() needs the same mutex, so no Waiter goes away during the
// walk.
void wakeAll() {
    std::lock_guard lock(waitersMutex);
    for (auto *w = waitersHead; w; w = w->next)
        if (w->cv) w->cv->notify_all();
    waitersChanged.notify_all();
}

} // namespace

namespace detail {

bool manual() { return manualOn.load(std::memory_order_acquire); }

void enter(Waiter &w) {
    std::lock_guard lock(waitersMutex);
    w.epoch = manualEpoch.load();
    w.next = waitersHead;
    waitersHead = &w;
    ++waiterCount;
    waitersChanged.notify_all();
}

// Both tests are needed. With epochs running 1 (made), 2 (ended), 3 (next one made), a wait of
// epoch 1 whose thread slept through the change finds a manual clock on again, and only the number
// 3 tells it that its deadline is void.
bool onItsClock(const Waiter &w) { return manual() && manualEpoch.load() == w.epoch; }

void leave(Waiter &w) {
    std::lock_guard lock(waitersMutex);
    // p points at the link rather than the node, so the head and a later entry are unlinked the
    // same way.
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

void sleepUntil(TimePoint until, std::string_view what) {
    if (!detail::manual()) {
        std::this_thread::sleep_until(until);
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    waitUntil(cv, lock, until, [] { return false; }, what);
}

void sleepFor(Duration d, std::string_view what) { sleepUntil(now() + d, what); }

int poll(pollfd *fds, nfds_t count, TimePoint until, std::string_view what) {
    if (!detail::manual()) {
        for (;;) {
            int ms = -1;
            if (until != TimePoint::max()) {
                // Rounded up: 0.4 ms left becomes 1, where 0 would return before the deadline. A
                // deadline already past is clamped to 0, a single look without blocking.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
                ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
            }
            const int r = ::poll(fds, count, ms);
            if (r >= 0 || errno != EINTR) return r;
        }
    }
    detail::Waiter w{nullptr, until, what};
    detail::enter(w);
    int r = 0;
    for (;;) {
        // A step cannot wake ::poll, so it runs in slices of kManualRecheck with the time judged
        // between them. A descriptor that is ready wins over a deadline already reached.
        r = ::poll(fds, count, static_cast<int>(detail::kManualRecheck.count()));
        if (r > 0 || (r < 0 && errno != EINTR)) break;
        if (now() >= until || !detail::onItsClock(w)) {
            r = 0;
            break;
        }
    }
    detail::leave(w);
    return r;
}

Manual::Manual() {
    if (manualOn.load()) throw std::logic_error("one manual clock at a time");
    // Starts where the steady clock is, so deadlines taken before it stay in reach; set before it is
    // on, so that no thread reads the time an earlier one was stepped to.
    manualTicks.store(steady::now().time_since_epoch().count(), std::memory_order_release);
    {
        // A wait of an earlier clock that has not seen its end yet (its thread not run since) is not this one's.
        std::lock_guard lock(waitersMutex);
        ++manualEpoch;
    }
    // Settles the case of two constructors that both passed the first check: exchange lets just
    // one of them see false.
    if (manualOn.exchange(true)) throw std::logic_error("one manual clock at a time");
}

Manual::~Manual() {
    {
        std::lock_guard lock(waitersMutex);
        ++manualEpoch; // its waits end: their deadlines were of its time
    }
    manualOn.store(false, std::memory_order_release);
    wakeAll();
}

TimePoint Manual::now() const { return manualNow(); }

void Manual::advance(Duration d) {
    // The time moves before the wake, or a woken wait would read the old time and sleep again.
    manualTicks.fetch_add(d.count(), std::memory_order_acq_rel);
    wakeAll();
}

void Manual::advanceTo(TimePoint t) {
    if (t > manualNow()) advance(t - manualNow());
}

std::optional<TimePoint> Manual::advanceToNextDeadline() {
    std::optional<TimePoint> next;
    {
        std::lock_guard lock(waitersMutex);
        for (auto *w = waitersHead; w; w = w->next)
            if (w->epoch == manualEpoch && w->until != TimePoint::max() && (!next || w->until < *next)) next = w->until;
    }
    if (!next) return std::nullopt;
    const auto at = manualNow();
    // A deadline already reached needs no step, only a wake; the deadline returned may then lie
    // before the current time.
    if (*next > at) advance(*next - at);
    else wakeAll();
    return next;
}

bool Manual::waitForWaiters(size_t count, std::chrono::milliseconds guard) const {
    std::unique_lock lock(waitersMutex);
    return waitersChanged.wait_for(lock, guard, [&] { return waiterCount >= count; });
}

std::optional<TimePoint> Manual::nextDeadline(std::string_view what, TimePoint after, std::chrono::milliseconds guard) const {
    return nextDeadline({what}, after, guard);
}

std::optional<TimePoint> Manual::nextDeadline(std::initializer_list<std::string_view> what, TimePoint after,
                                              std::chrono::milliseconds guard) const {
    std::unique_lock lock(waitersMutex);
    std::optional<TimePoint> found;
    // Looks again at each notification, under waitersMutex. With after at 100 and matching waits
    // at 90, 130 and 120 it finds 120; on a time-out found stays empty.
    waitersChanged.wait_for(lock, guard, [&] {
        for (auto *w = waitersHead; w; w = w->next)
            if (w->epoch == manualEpoch && std::find(what.begin(), what.end(), w->what) != what.end() && w->until > after &&
                (!found || w->until < *found))
                found = w->until;
        return found.has_value();
    });
    return found;
}

size_t Manual::waiters() const {
    std::lock_guard lock(waitersMutex);
    return waiterCount;
}

} // namespace gl::clock
