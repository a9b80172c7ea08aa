#include "engine/port_registry.h"

#include <QCoreApplication>
#include <QThread>

namespace gl {

PortRegistry &PortRegistry::instance() {
    // Never destroyed: engine threads may still post while the process exits.
    static PortRegistry *registry = new PortRegistry();
    return *registry;
}

PortRegistry::PortRegistry() : dispatcher_(new QObject()) {}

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

bool PortRegistry::isOpen(int64_t port) const {
    std::lock_guard lock(mutex_);
    return ports_.count(port) != 0;
}

size_t PortRegistry::openCount() const {
    std::lock_guard lock(mutex_);
    return ports_.size();
}

bool PortRegistry::post(int64_t port, gl_reply_object *reply) {
    // Convert first, whatever the port: external typed data must be released exactly once.
    Delivery delivery;
    try {
        delivery.value = convertReplyObject(reply);
    } catch (...) {
        delivery.conversionError = std::current_exception();
    }
    return instance().accept(port, std::move(delivery));
}

bool PortRegistry::accept(int64_t port, Delivery &&delivery) {
    std::shared_ptr<Entry> entry;
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(port);
        if (it == ports_.end()) return false;
        entry = it->second;
        if (entry->single) ports_.erase(it);
        entry->queue.push_back(std::move(delivery));
        if (!entry->scheduled) {
            entry->scheduled = true;
            schedule = true;
        }
    }
    if (schedule) QMetaObject::invokeMethod(dispatcher_, [this, entry] { drain(entry); }, Qt::QueuedConnection);
    return true;
}

void PortRegistry::drain(const std::shared_ptr<Entry> &entry) {
    for (;;) {
        std::deque<Delivery> batch;
        {
            std::lock_guard lock(mutex_);
            if (entry->queue.empty() || (entry->closed.load(std::memory_order_relaxed) && !entry->single)) {
                entry->queue.clear();
                entry->scheduled = false;
                return;
            }
            batch.swap(entry->queue);
        }
        for (auto &delivery : batch) {
            // A stream closed by an earlier item of this batch takes nothing more.
            if (!entry->single && entry->closed.load(std::memory_order_relaxed)) break;
            entry->handler(std::move(delivery));
        }
    }
}

} // namespace gl
