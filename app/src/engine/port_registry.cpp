#include "engine/port_registry.h"

#include "gl_spin_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace gl {

namespace {

using Clock = std::chrono::steady_clock;

// Waking the UI thread's event loop costs several system calls (a few microseconds
// each here), so a drain that runs dry watches a little longer for the next reply:
// a call answered at once, or the next item of a busy stream, then needs no wake-up.
constexpr auto kLinger = std::chrono::microseconds(10);
// A drain hands the event loop back after this long, so a flooding stream cannot
// starve painting and input; what is left is drained on the next turn.
constexpr auto kDrainBudget = std::chrono::milliseconds(5);
// Batch buffers larger than this are not kept for the next drain.
constexpr size_t kSpareCapacity = 4096;
// At most this many delivered trees wait to be converted into again (a few MiB).
constexpr size_t kRecycledLimit = 16384;

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The registry's lock is held for a few instructions only, so a thread that finds it taken
// retries a moment before it sleeps: sleeping and being woken are system calls.
std::unique_lock<std::mutex> lockShort(std::mutex &mutex) {
    lockSoon(mutex);
    return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
}

} // namespace

class PortRegistry::Dispatcher : public QObject {
public:
    explicit Dispatcher(PortRegistry *registry) : registry_(registry) {}
    bool event(QEvent *e) override {
        if (e->type() != kDrainEvent) return QObject::event(e);
        registry_->drain();
        return true;
    }

private:
    PortRegistry *registry_;
};

PortRegistry &PortRegistry::instance() {
    // Never destroyed: engine threads may still post while the process exits.
    static PortRegistry *registry = new PortRegistry();
    return *registry;
}

PortRegistry::PortRegistry() : dispatcher_(new Dispatcher(this)) {}

void PortRegistry::setDeliveryThread(QThread *thread) { dispatcher_->moveToThread(thread); }

int64_t PortRegistry::openSingle(Handler handler) { return open(std::move(handler), true); }
int64_t PortRegistry::openStream(Handler handler) { return open(std::move(handler), false); }

int64_t PortRegistry::open(Handler handler, bool single) {
    auto entry = std::make_shared<Entry>();
    entry->single = single;
    entry->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    const int64_t port = nextPort_++;
    ports_.emplace(port, std::move(entry));
    return port;
}

void PortRegistry::close(int64_t port) {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    it->second->closed.store(true);
    it->second->queue.clear();
    ports_.erase(it);
}

void PortRegistry::observe(int64_t port, Observer observer) {
    auto shared = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    if (it != ports_.end()) it->second->observer = std::move(shared);
}

std::shared_ptr<const PortRegistry::Observer> PortRegistry::observerOf(int64_t port) const {
    auto lock = lockShort(mutex_);
    auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : it->second->observer;
}

void PortRegistry::requestDrain() {
    bool post = false;
    {
        auto lock = lockShort(mutex_);
        if (!ready_.empty()) requestDrainLocked(post);
    }
    if (post) QCoreApplication::postEvent(dispatcher_, new QEvent(kDrainEvent));
}

bool PortRegistry::isOpen(int64_t port) const {
    std::lock_guard lock(mutex_);
    return ports_.count(port) != 0;
}

size_t PortRegistry::openCount() const {
    std::lock_guard lock(mutex_);
    return ports_.size();
}

bool PortRegistry::post(int64_t port, gl_reply_object *reply) {
    // Trees the UI thread has delivered: converting into them reuses their lists, so a
    // stream's items are neither allocated here nor freed on the UI thread.
    thread_local Queue pool;
    std::unique_ptr<Delivery> delivery;
    if (pool.empty()) {
        delivery = std::make_unique<Delivery>();
    } else {
        delivery = std::move(pool.back());
        pool.pop_back();
    }
    // Convert first, whatever the port: external typed data must be released exactly once.
    try {
        convertReplyObjectInto(delivery->value, reply);
    } catch (...) {
        delivery->conversionError = std::current_exception();
    }
    // The observer runs outside the registry's lock: it may take a while (it may draw).
    bool quiet = false;
    if (!delivery->conversionError) {
        if (auto observer = instance().observerOf(port)) {
            try {
                quiet = (*observer)(delivery->value);
            } catch (...) {
                quiet = false; // an observer's failure only costs the wake it might have saved
            }
        }
    }
    if (instance().accept(port, delivery, pool, quiet)) return true;
    delivery->value = {};
    delivery->conversionError = nullptr;
    pool.push_back(std::move(delivery));
    return false;
}

void PortRegistry::requestDrainLocked(bool &post) {
    if (drainPosted_ || lingering_) return;
    drainPosted_ = true;
    post = true;
}

// Queues the delivery; an empty pool takes the recycled trees. A quiet delivery waits for
// the next drain, unless its port already holds back as many as it may.
bool PortRegistry::accept(int64_t port, std::unique_ptr<Delivery> &delivery, Queue &pool, bool quiet) {
    bool post = false;
    {
        auto lock = lockShort(mutex_);
        auto it = ports_.find(port);
        if (it == ports_.end()) return false;
        Entry &entry = *it->second;
        entry.queue.push_back(std::move(delivery));
        if (pool.empty()) pool.swap(recycled_);
        const bool wake = !quiet || entry.queue.size() >= kQuietLimit;
        if (entry.state == Entry::State::Idle) {
            entry.state = Entry::State::Ready;
            ready_.push_back(it->second);
            readyCount_.fetch_add(1, std::memory_order_release);
            if (wake) requestDrainLocked(post);
        } else if (entry.state == Entry::State::Ready && wake) {
            requestDrainLocked(post); // held back so far
        }
        // A delivering entry: its drain takes the new reply after the current batch.
        if (entry.single) ports_.erase(it);
    }
    // One event per burst, whatever the number of ports and replies in it.
    if (post) QCoreApplication::postEvent(dispatcher_, new QEvent(kDrainEvent));
    return true;
}

// Keeps delivered trees for the post function; what is left in batch the caller frees
// outside the lock. Only pointers move here.
void PortRegistry::recycleLocked(Queue &batch) {
    if (batch.size() > recycled_.size()) recycled_.swap(batch);
    if (recycled_.size() + batch.size() > kRecycledLimit) return;
    recycled_.insert(recycled_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    batch.clear(); // moved-from: frees nothing
}

void PortRegistry::drain() {
    const auto started = Clock::now();
    Queue batch = std::move(spare_);
    auto lock = lockShort(mutex_);
    drainPosted_ = false;
    for (;;) {
        if (ready_.empty()) {
            // Watch for the next reply a moment without the lock, then look again under it.
            const uint64_t seen = readyCount_.load(std::memory_order_acquire);
            lingering_ = true;
            lock.unlock();
            spinFor(kLinger, [&] { return readyCount_.load(std::memory_order_acquire) != seen; });
            lock = lockShort(mutex_);
            lingering_ = false;
            if (ready_.empty()) break;
        }
        if (Clock::now() - started > kDrainBudget) {
            bool post = false;
            requestDrainLocked(post);
            lock.unlock();
            if (post) QCoreApplication::postEvent(dispatcher_, new QEvent(kDrainEvent));
            lock = lockShort(mutex_);
            break;
        }
        std::shared_ptr<Entry> entry = std::move(ready_.front()); // holds the entry while its handler runs
        ready_.pop_front();
        entry->state = Entry::State::Delivering;
        // Everything the entry has; a handler may run a nested event loop, whose drains leave
        // this entry alone, so its replies keep their order.
        while (!entry->queue.empty()) {
            if (!entry->single && entry->closed.load(std::memory_order_relaxed)) {
                entry->queue.clear();
                break;
            }
            batch.swap(entry->queue);
            lock.unlock();
            size_t handled = 0;
            for (auto &delivery : batch) {
                // A stream closed by an earlier item of this batch takes nothing more.
                if (!entry->single && entry->closed.load(std::memory_order_relaxed)) break;
                entry->handler(std::move(*delivery));
                ++handled;
                if (!isWorthRecycling(delivery->value)) delivery->value = {};
                delivery->conversionError = nullptr;
            }
            // Replies a closed stream did not take, and trees beyond what is kept, are freed here.
            batch.resize(std::min(handled, kRecycledLimit));
            lock = lockShort(mutex_);
            recycleLocked(batch);
            if (!batch.empty()) {
                lock.unlock();
                batch.clear();
                lock = lockShort(mutex_);
            }
            if (Clock::now() - started > kDrainBudget) break;
        }
        if (entry->queue.empty()) {
            entry->state = Entry::State::Idle;
        } else {
            entry->state = Entry::State::Ready; // over budget: the rest goes on the next turn
            ready_.push_back(std::move(entry));
        }
    }
    lock.unlock();
    if (batch.capacity() <= kSpareCapacity && spare_.capacity() == 0) spare_ = std::move(batch);
}

} // namespace gl
