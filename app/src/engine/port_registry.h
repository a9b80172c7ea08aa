// Reply ports: the receive endpoints the engine posts to from its own threads.
// The post function converts each reply at once and queues it for the port's
// owner; the UI thread then takes every port's replies in the order posted.
#pragma once

#include "engine/reply_value.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace gl {

// One posted reply as the UI thread receives it: the converted value, or the
// conversion's failure.
struct Delivery {
    ReplyValue value;
    std::exception_ptr conversionError;
};

class PortRegistry {
public:
    using Handler = std::function<void(Delivery &&)>;

    static PortRegistry &instance();

    // The UI thread: replies are delivered on the thread that owns this object.
    void setDeliveryThread(QThread *thread);

    // A port that closes with its first reply.
    int64_t openSingle(Handler handler);
    // A port that stays open until close().
    int64_t openStream(Handler handler);
    // Later replies to the port are dropped (the post function returns false).
    void close(int64_t port);
    bool isOpen(int64_t port) const;
    size_t openCount() const;

    // The host's post function, handed to the engine library.
    static bool post(int64_t port, gl_reply_object *reply);

private:
    struct Entry {
        bool single = false;
        Handler handler;
        std::deque<Delivery> queue; // guarded by the registry's mutex
        bool scheduled = false;
        std::atomic<bool> closed{false};
    };

    PortRegistry();
    int64_t open(Handler handler, bool single);
    bool accept(int64_t port, Delivery &&delivery);
    void drain(const std::shared_ptr<Entry> &entry);

    mutable std::mutex mutex_;
    std::unordered_map<int64_t, std::shared_ptr<Entry>> ports_;
    int64_t nextPort_ = 1;
    QObject *dispatcher_;
};

} // namespace gl
